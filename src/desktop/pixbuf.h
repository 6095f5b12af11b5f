// A GdkPixbuf from the raw RGBA pictures the back end holds (icons, the tray picture).
// The pixels are copied, so the picture may go away afterwards. Main thread.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "config/embedded_assets.h"

namespace tavrin {

inline GdkPixbuf* pixbuf_from_rgba(const RgbaIcon& icon) {
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pb = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                            static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pb;
}

}  // namespace tavrin
