// A GdkPixbuf from the raw RGBA pictures the back end holds (icons, the tray picture),
// and the application's icon (the tray picture) at one of its sizes: smaller sizes are
// smoothed, larger ones keep the pixel art's hard edges. The pixels are copied, so the
// picture may go away afterwards. Main thread (the icon tool of the build uses it too).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app_shell/menu_shell.h"
#include "config/embedded_assets.h"

namespace tavrin {

inline GdkPixbuf* pixbuf_from_rgba(const RgbaIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                            static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pb;
}

inline GdkPixbuf* app_icon_pixbuf(int size) {
  RgbaIcon picture = tray_picture();
  GdkPixbuf* base = pixbuf_from_rgba(picture);
  if (size == static_cast<int>(picture.width)) return base;
  GdkInterpType interp = size < static_cast<int>(picture.width) ? GDK_INTERP_HYPER : GDK_INTERP_NEAREST;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(base, size, size, interp);
  g_object_unref(base);
  return scaled;
}

}  // namespace tavrin
