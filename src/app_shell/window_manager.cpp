/*
 * Switches the main window between its modes, shows and hides it, and places and fits it. A switch
 * clears the user-resized flag, records the mode, leaves fullscreen, applies the mode's steps and
 * then announces the new mode. Showing runs that same switch first, so it also resets the size and
 * place. The recorded mode and the flag later decide whether fit_window_to_content may act. The
 * helpers in the unnamed namespace that change the mode or show the window expect to be called
 * inside run_on_main.
 */
#include "app_shell/window_manager.h"

#include "app_shell/placement.h"

namespace tavrin {
namespace {

// Both sizes must stay within kMinWindowSize and kMaxWindowSize, since framed_steps sets those
// limits just before asking for the size.
constexpr PhysicalSize kPanelSize{600, 920};
constexpr PhysicalSize kWindowSize{1283, 858};

// The monitor the window is on, else the primary one, else none.
std::optional<MonitorInfo> placement_monitor(AppShell& app_shell) {
  if (auto m = app_shell.current_monitor(); m.ok()) return m.value();
  if (auto m = app_shell.primary_monitor(); m.ok()) return m.value();
  return std::nullopt;
}

// Decorations, resizing, always on top, the size limits and the size, in this order.
Status framed_steps(AppShell& s, bool on_top, PhysicalSize size) {
  TRY(s.set_decorations(true));
  TRY(s.set_resizable(true));
  TRY(s.set_always_on_top(on_top));
  TRY(apply_min_max_size(s));
  return s.set_size(size);
}

Status apply_mode_steps(AppShell& s, WindowDisplayMode mode, std::optional<TrayAnchor> anchor) {
  switch (mode) {
    case WindowDisplayMode::Panel:
      TRY(framed_steps(s, true, kPanelSize));
      // Placement comes after the size, because it reads the outer size to centre the window.
      return position_panel(s, anchor);
    case WindowDisplayMode::Floating:
      TRY(framed_steps(s, true, kWindowSize));
      // Floating shares the panel's place under the tray icon, but without a usable anchor it is
      // centred on the screen rather than put at the top.
      if (anchor && anchor->usable()) return position_panel_near_tray(s, *anchor);
      return s.center();
    case WindowDisplayMode::Windowed:
      TRY(framed_steps(s, false, kWindowSize));
      return s.center();
    case WindowDisplayMode::Fullscreen:
      TRY(s.set_always_on_top(false));
      // The 1600 x 1200 maximum could otherwise hold the window below the size of a larger
      // monitor. The next framed mode sets the limit again.
      TRY(s.set_max_size(std::nullopt));
      TRY(s.set_decorations(true));
      TRY(s.set_resizable(true));
      return s.set_fullscreen(true);
  }
  return {};
}

// The mode switch itself, on the main thread so that its window operations run inline,
// one after another: nothing the tray, the shortcut or a second launch asks of the
// window lands between them.
Result<WindowDisplayMode> apply_mode_on_main(AppShell& s, WindowRuntimeState& window, WindowDisplayMode mode,
                                             std::optional<TrayAnchor> anchor) {
  // With no window the requested mode is returned as a success, but nothing is recorded and no
  // event is sent.
  if (!s.has_main_window()) return mode;
  {
    // The mode is about to set its own size, so an earlier resize by the user no longer blocks
    // automatic fits.
    std::lock_guard lock(window.user_resized_mu);
    window.user_resized = false;
  }
  set_current_window_mode(window, mode);

  bool fullscreen = TRY(s.is_fullscreen());
  // Done even when the new mode is fullscreen, which is then entered again as the last of its
  // steps; the other modes need a normal window to size and place.
  if (fullscreen) TRY(s.set_fullscreen(false));
  (void)s.set_title_bar_style(mode == WindowDisplayMode::Windowed ? TitleBarStyle::Visible : TitleBarStyle::Overlay);
  TRY(apply_mode_steps(s, mode, anchor));
  sync_platform_shell(s, mode);
  // Reached only when the steps above succeeded; after a failure the new mode stays recorded but
  // is not announced.
  s.emit("window-mode-changed", OJson(std::string(window_mode_text(mode))));
  return mode;
}

// The mode, the mode's size if the window does not have it yet, then show and focus.
void show_on_main(AppShell& s, WindowRuntimeState& window, WindowDisplayMode mode, std::optional<TrayAnchor> anchor) {
  if (!s.has_main_window()) return;
  (void)apply_mode_on_main(s, window, mode, anchor);
  // The result of the switch is dropped above, so this covers one that ended before setting its
  // size. Fullscreen has no target and skips it.
  if (auto target = window_mode_target_size(mode)) {
    if (auto outer = s.outer_size(); outer.ok()) {
      if (outer->width != target->width || outer->height != target->height) (void)s.set_size(*target);
    }
  }
  (void)s.show();
  (void)s.focus();
  s.emit("window-fit-requested", OJson(true));
}

}  // namespace

// These texts are also the payload of window-mode-changed and must match those read by
// window_mode_from_text.
std::string_view window_mode_text(WindowDisplayMode mode) {
  switch (mode) {
    case WindowDisplayMode::Panel: return "panel";
    case WindowDisplayMode::Floating: return "floating";
    case WindowDisplayMode::Windowed: return "windowed";
    case WindowDisplayMode::Fullscreen: return "fullscreen";
  }
  return "panel";
}

WindowDisplayMode window_mode_from_text(std::string_view text) {
  if (text == "fullscreen") return WindowDisplayMode::Fullscreen;
  if (text == "floating") return WindowDisplayMode::Floating;
  if (text == "windowed") return WindowDisplayMode::Windowed;
  return WindowDisplayMode::Panel;
}

std::optional<PhysicalSize> window_mode_target_size(WindowDisplayMode mode) {
  switch (mode) {
    case WindowDisplayMode::Panel: return kPanelSize;
    case WindowDisplayMode::Floating:
    case WindowDisplayMode::Windowed: return kWindowSize;
    case WindowDisplayMode::Fullscreen: return std::nullopt;
  }
  return std::nullopt;
}

void store_tray_anchor(AppTrayState& tray, std::optional<TrayAnchor> anchor) {
  // A missing anchor keeps the last known one instead of clearing it.
  if (!anchor) return;
  std::lock_guard lock(tray.mu);
  tray.anchor = anchor;
}

std::optional<TrayAnchor> last_anchor(AppTrayState& tray) {
  std::lock_guard lock(tray.mu);
  return tray.anchor;
}

WindowDisplayMode current_window_mode(WindowRuntimeState& window) {
  std::lock_guard lock(window.mode_mu);
  return window.mode;
}

void set_current_window_mode(WindowRuntimeState& window, WindowDisplayMode mode) {
  std::lock_guard lock(window.mode_mu);
  window.mode = mode;
}

Result<WindowDisplayMode> apply_window_mode(AppShell& s, WindowRuntimeState& window, WindowDisplayMode mode,
                                            std::optional<TrayAnchor> anchor) {
  Result<WindowDisplayMode> applied = mode;
  // The lambda writes `applied` and reads the parameters by reference, so run_on_main must have
  // finished it before returning.
  s.run_on_main([&] { applied = apply_mode_on_main(s, window, mode, anchor); });
  return applied;
}

void show_tavrin(AppShell& s, WindowRuntimeState& window, WindowDisplayMode mode, std::optional<TrayAnchor> anchor) {
  s.run_on_main([&] { show_on_main(s, window, mode, anchor); });
}

void toggle_tavrin(AppShell& s, WindowRuntimeState& window, std::optional<TrayAnchor> anchor) {
  // The visibility check and the action share one run, so a second toggle cannot act on the same
  // answer.
  s.run_on_main([&] {
    if (!s.has_main_window()) return;
    auto visible = s.is_visible();
    // If visibility cannot be read, the window counts as hidden and is shown.
    if (visible.ok() && visible.value()) {
      (void)s.hide();
      return;
    }
    // A window hidden in another mode comes back as the panel.
    show_on_main(s, window, WindowDisplayMode::Panel, anchor);
  });
}

void hide_main_window(AppShell& app_shell) {
  if (!app_shell.has_main_window()) return;
  (void)app_shell.hide();
}

Status apply_min_max_size(AppShell& app_shell) {
  TRY(app_shell.set_min_size(kMinWindowSize));
  return app_shell.set_max_size(kMaxWindowSize);
}

void sync_platform_shell(AppShell& app_shell, WindowDisplayMode mode) {
  bool accessory = mode == WindowDisplayMode::Panel || mode == WindowDisplayMode::Floating;
  (void)app_shell.set_activation_policy(accessory ? ActivationPolicy::Accessory : ActivationPolicy::Regular);
}

double menu_bar_inset(AppShell& app_shell) {
  auto m = app_shell.current_monitor();
  if (!m.ok()) m = app_shell.primary_monitor();
  return menu_bar_inset_for(m.ok() ? std::optional(m->scale_factor) : std::nullopt);
}

Status position_panel(AppShell& app_shell, std::optional<TrayAnchor> anchor) {
  // An anchor at (0, 0) is not usable and gives the default place; one at (0, 5) is.
  if (anchor && anchor->usable()) return position_panel_near_tray(app_shell, *anchor);
  return position_panel_default(app_shell);
}

Status position_panel_default(AppShell& app_shell) {
  auto monitor = placement_monitor(app_shell);
  if (!monitor) return app_shell.center();
  PhysicalSize outer = TRY(app_shell.outer_size());
  // A 600 px wide panel on a 1920 px monitor at scale 1 lands at (660, 28); at scale 2 the top is
  // 56.
  return app_shell.set_position(default_panel_position(monitor->size, outer, menu_bar_inset(app_shell)));
}

Status position_panel_near_tray(AppShell& app_shell, const TrayAnchor& anchor) {
  auto monitor = placement_monitor(app_shell);
  // With no monitor known the window stays where it is, whereas the default placement centres it.
  if (!monitor) return {};
  PhysicalSize outer = TRY(app_shell.outer_size());
  return app_shell.set_position(near_tray_position(anchor, monitor->size, outer, menu_bar_inset(app_shell)));
}

std::string get_window_mode(WindowRuntimeState& window) {
  return std::string(window_mode_text(current_window_mode(window)));
}

void mark_window_user_resized(WindowRuntimeState& window) {
  std::lock_guard lock(window.user_resized_mu);
  window.user_resized = true;
}

Status fit_window_to_content(AppShell& s, WindowRuntimeState& window, std::uint32_t content_width,
                             std::uint32_t content_height, bool force) {
  if (!s.has_main_window()) return {};
  // Either sign of fullscreen, from the window or from the recorded mode, stops the fit; a failed
  // query does not.
  if (auto fs = s.is_fullscreen(); fs.ok() && fs.value()) return {};
  if (current_window_mode(window) == WindowDisplayMode::Fullscreen) return {};
  bool user_resized;
  {
    std::lock_guard lock(window.user_resized_mu);
    user_resized = window.user_resized;
  }
  if (user_resized && !force) return {};
  std::optional<PhysicalSize> outer;
  // An unforced fit only grows the window when its outer size is known: 700 x 500 content in a 600
  // x 920 panel asks for 716 x 920. If the size cannot be read, the fitted size is used as it is.
  if (!force) {
    if (auto o = s.outer_size(); o.ok()) outer = o.value();
  }
  TRY(s.set_size(fitted_size(content_width, content_height, force, outer)));
  // A new width would leave the panel off centre, so it returns to the default place, even if it
  // was opened under the tray icon. Other modes keep their position.
  if (current_window_mode(window) == WindowDisplayMode::Panel) TRY(position_panel_default(s));
  return {};
}

}  // namespace tavrin
