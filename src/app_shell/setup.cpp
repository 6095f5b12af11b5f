/*
 * Runs start-up in one fixed order, calling the desktop through `surfaces`. All three functions
 * there must be set, since calling an empty std::function throws. The panel mode is applied only
 * after the menu bar and tray icon have succeeded.
 */
#include "app_shell/setup.h"

#include "app_shell/backend_setup.h"
#include "app_shell/platform.h"

namespace tavrin {

Status run_setup_sequence(AppShell& app_shell, WindowRuntimeState& window, AppTrayState& tray_state,
                          AgentSettingsState& settings, const SetupSurfaces& surfaces, const RgbaIcon& default_icon) {
  run_backend_setup(settings);
  (void)surfaces.register_shortcut(std::string(kGlobalShortcut));
  TRY(surfaces.install_menu_bar(menu_bar_definition(get_platform_info()), about_metadata()));

  std::vector<MenuEntry> tray_menu = tray_menu_definition(get_platform_info());
  RgbaIcon picture = tray_picture();
  if (picture.width == 0 || picture.height == 0) picture = default_icon;
  TrayIconSpec tray{picture, get_platform_info().tray_tooltip, false, std::move(tray_menu), false};
  bool shown_in_tray = TRY(surfaces.create_tray_icon(tray));

  (void)apply_window_mode(app_shell, window, WindowDisplayMode::Panel, std::nullopt);
  (void)app_shell.set_activation_policy(ActivationPolicy::Accessory);
  if (!shown_in_tray) {
    tray_state.host_missing = true;
    // Without an anchor the panel goes to the top centre; show_tavrin applies the panel mode again
    // before showing it.
    show_tavrin(app_shell, window, WindowDisplayMode::Panel, std::nullopt);
  }
  return {};
}

}  // namespace tavrin
