// The menu bar (a GtkMenuBar at the top of the main window, with its accelerators on the
// window) and the menus of the tray, rendered from the definitions of menu_shell.h; the
// About dialog. A custom item's activation calls `on_item` with its id, once. Standard
// items this desktop has (About, Hide, the editing commands, Minimize) act themselves;
// Services, Hide Others and Show All have no counterpart here and are left out.
// Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app_shell/menu_shell.h"

namespace tavrin {

using MenuItemHandler = std::function<void(const std::string& id)>;

// "CmdOrCtrl+Shift+Space" -> "<Primary><Shift>space"; "CmdOrCtrl+," -> "<Primary>comma".
std::string gtk_accelerator(std::string_view accelerator);

// A menu of custom items and separators (standard items are skipped).
GtkWidget* build_item_menu(const std::vector<MenuEntry>& entries, MenuItemHandler on_item, GtkAccelGroup* accel);

struct MenuBarContext {
  GtkWindow* window;
  WebKitWebView* view;
  MenuItemHandler on_item;
  AboutMetadata about;
};
GtkWidget* build_menu_bar(const std::vector<Submenu>& bar, const MenuBarContext& ctx);

// The About box, with the application's icon.
void show_about_dialog(GtkWindow* parent, const AboutMetadata& about);

}  // namespace tavrin
