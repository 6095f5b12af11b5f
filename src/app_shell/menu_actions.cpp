/*
 * Routes tray events, the global shortcut, a second launch and menu choices to the window manager,
 * or to the page as events. Tray events store the icon's position, and the other entry points read
 * it back to place the window.
 */
#include "app_shell/menu_actions.h"

#include "app_shell/menu_shell.h"

namespace tavrin {

void handle_tray_icon_event(const WindowDoors& d, const TrayIconEvent& e) {
  TrayAnchor anchor{e.x, e.y, 22, 22};
  // Stored for every event, before the click test, so the shortcut and the menu have a recent
  // position.
  store_tray_anchor(d.tray, anchor);
  // Acts on the release alone; reacting to the press as well would toggle twice per click.
  if (e.kind == TrayIconEvent::Kind::Click && e.button == TrayIconEvent::Button::Left && e.button_up)
    toggle_tavrin(d.app_shell, d.window, anchor);
}

void handle_global_shortcut(const WindowDoors& d, bool pressed) {
  // The key's release is ignored, or it would undo the toggle.
  if (pressed) toggle_tavrin(d.app_shell, d.window, last_anchor(d.tray));
}

void handle_second_launch(const WindowDoors& d) {
  // A failed query counts as not visible, so the panel is shown.
  auto visible = d.app_shell.is_visible();
  if (visible.ok() && visible.value()) {
    (void)d.app_shell.focus();
    return;
  }
  show_tavrin(d.app_shell, d.window, WindowDisplayMode::Panel, last_anchor(d.tray));
}

// An id that matches no branch does nothing.
void handle_menu_action(const WindowDoors& d, std::string_view id) {
  auto anchor = last_anchor(d.tray);
  auto emit = [&](const char* event) { d.app_shell.emit(event, OJson(nullptr)); };
  auto show = [&](WindowDisplayMode mode, std::optional<TrayAnchor> at) {
    show_tavrin(d.app_shell, d.window, mode, at);
  };
  if (id == "show" || id == "show_overlay" || id == "mode_panel") {
    show(WindowDisplayMode::Panel, anchor);
  } else if (id == "mode_floating") {
    show(WindowDisplayMode::Floating, anchor);
  } else if (id == "mode_windowed") {
    // Windowed and fullscreen are not placed by the tray icon, so no anchor is passed.
    show(WindowDisplayMode::Windowed, std::nullopt);
  } else if (id == "mode_fullscreen") {
    show(WindowDisplayMode::Fullscreen, std::nullopt);
  } else if (id == "toggle_overlay") {
    toggle_tavrin(d.app_shell, d.window, anchor);
  } else if (id == "hide_to_tray") {
    hide_main_window(d.app_shell);
  } else if (id == "settings" || id == "open_settings") {
    // Brings the panel up before the event goes out; the branches below that only emit leave the
    // window as it is.
    show(WindowDisplayMode::Panel, last_anchor(d.tray));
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
    (void)d.app_shell.open_url(std::string(kMakerWebsite));
  } else if (id == "quit") {
    // Goes through the quit sequence because a plain exit request would only hide the window.
    run_quit_sequence(d.app_shell, d.lifecycle);
  }
}

}  // namespace tavrin
