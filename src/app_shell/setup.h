// The one-time setup sequence that runs when the event loop is ready: the back end's
// start-up steps (.env files, knowledge store, agent settings), then the global shortcut,
// the menu bar, the tray menu and tray icon, the hidden window in panel mode and the
// accessory activation policy. The desktop hands in the three surfaces it installs as
// plain functions, so the order and the failure rules are the same for every desktop.
// A failing shortcut, panel mode or policy is ignored; a failing menu bar, tray menu or
// tray icon ends the sequence with its error. Where the desktop has no tray host to show
// the icon, the window would be out of reach: the sequence then records that in the tray
// state and shows the panel at its default place. Main thread; call once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app_shell/menu_shell.h"
#include "app_shell/window_manager.h"
#include "core/result.h"
#include "settings/agent_settings.h"

namespace tavrin {

struct TrayIconSpec {
  RgbaIcon picture;
  std::string tooltip;
  bool template_rendering = false;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = false;
};

struct SetupSurfaces {
  std::function<Status(const std::string& accelerator)> register_shortcut;
  std::function<Status(const std::vector<Submenu>& bar, const AboutMetadata& about)> install_menu_bar;
  // True when a tray host (a StatusNotifier watcher or an XEmbed tray) shows the icon.
  std::function<Result<bool>(const TrayIconSpec& tray)> create_tray_icon;
};

Status run_setup_sequence(AppShell& app_shell, WindowRuntimeState& window, AppTrayState& tray_state,
                          AgentSettingsState& settings, const SetupSurfaces& surfaces, const RgbaIcon& default_icon);

}  // namespace tavrin
