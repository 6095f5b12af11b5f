/*
 * Turns tray clicks, the global shortcut and menu ids into window changes, events for the
 * interface or the quit sequence. Tray events record where the icon is; the shortcut and the menu,
 * which carry no position, read that anchor back.
 */
#include "shell/menu_actions.h"

#include "shell/lifecycle.h"
#include "shell/menu_shell.h"
#include "shell/window_manager.h"

namespace tavrin {

void handle_tray_icon_event(App& app, const TrayIconEvent& e) {
  // The event's position is combined with a fixed 22 by 22 icon size.
  TrayAnchor anchor{e.x, e.y, 22, 22};
  // Stored before the click test, so a right click or a button press also refreshes the anchor.
  store_tray_anchor(app.state.tray, anchor);
  // Acts on the release only, so one press and release toggles once.
  if (e.kind == TrayIconEvent::Kind::Click && e.button == TrayIconEvent::Button::Left && e.button_up)
    toggle_tavrin(app, anchor);
}

void handle_global_shortcut(App& app, bool pressed) {
  // The release of the keys is ignored for the same reason.
  if (pressed) toggle_tavrin(app, last_anchor(app.state.tray));
}

void handle_menu_action(App& app, AppTrayState& tray, std::string_view id) {
  auto anchor = last_anchor(tray);
  auto emit = [&](const char* event) { app.shell.emit(event, OJson(nullptr)); };
  if (id == "show" || id == "show_overlay" || id == "mode_panel") {
    show_tavrin(app, WindowDisplayMode::Panel, anchor);
  } else if (id == "mode_floating") {
    show_tavrin(app, WindowDisplayMode::Floating, anchor);
  } else if (id == "mode_windowed") {
    // Windowed and fullscreen are shown without an anchor, unlike panel and floating.
    show_tavrin(app, WindowDisplayMode::Windowed, std::nullopt);
  } else if (id == "mode_fullscreen") {
    show_tavrin(app, WindowDisplayMode::Fullscreen, std::nullopt);
  } else if (id == "toggle_overlay") {
    toggle_tavrin(app, anchor);
  } else if (id == "hide_to_tray") {
    hide_main_window(app);
  } else if (id == "settings" || id == "open_settings") {
    // The window is shown first, then the event asks for the settings.
    show_tavrin(app, WindowDisplayMode::Panel, last_anchor(tray));
    emit("menu-open-settings");
  } else if (id == "new_chat") {
    emit("menu-new-chat");
  } else if (id == "open_knowledge") {
    emit("menu-open-knowledge");
  } else if (id == "about") {
    emit("menu-show-about");
  } else if (id == "cycle_theme") {
    emit("menu-cycle-theme");
  } else if (id == "visit_website" || id == "visit_website_help") {
    (void)app.shell.open_url(std::string(kMakerWebsite));
  } else if (id == "quit") {
    run_quit_sequence(app);
  }
}

}  // namespace tavrin
