// The tray icon: a StatusNotifierItem through libayatana-appindicator where the session
// runs a StatusNotifier watcher, else an XEmbed GtkStatusIcon, which also reports the
// click position (the anchor the panel drops from). Whether either host was there at start
// is reported back. Its menu is built from the tray menu definition; item activations go to `on_item`, icon events to `on_event`. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>

#include "app_shell/menu_actions.h"
#include "app_shell/setup.h"
#include "core/result.h"
#include "desktop/menus.h"

namespace tavrin {

struct TrayHandlers {
  MenuItemHandler on_item;
  std::function<void(const TrayIconEvent&)> on_event;
};

struct TrayIcon {
  GtkWidget* menu;  // alive for the whole run; the test probe activates its items
  bool shown;       // a StatusNotifier watcher or an XEmbed tray was there to show it
};

// `picture_dir` holds the picture file the indicator needs.
Result<TrayIcon> create_tray_icon(const TrayIconSpec& spec, TrayHandlers handlers,
                                  const std::filesystem::path& picture_dir);

}  // namespace tavrin
