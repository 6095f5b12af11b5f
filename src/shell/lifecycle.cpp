#include "shell/lifecycle.h"

#include "shell/window_manager.h"

namespace tavrin {

void on_main_close_requested(App& app) { (void)app.shell.hide(); }

void on_main_resized(App& app) {
  auto fullscreen = app.shell.is_fullscreen();
  if (!fullscreen.ok() || fullscreen.value()) return;
  if (current_window_mode(app.state.window) != WindowDisplayMode::Fullscreen) return;
  set_current_window_mode(app.state.window, WindowDisplayMode::Floating);
  app.shell.emit("window-mode-changed", OJson("floating"));
  (void)apply_window_mode(app, WindowDisplayMode::Floating, std::nullopt);
}

bool is_quitting(App& app) {
  std::lock_guard lock(app.state.lifecycle.mu);
  return app.state.lifecycle.quitting;
}

bool on_exit_requested(App& app, bool restart) {
  if (is_quitting(app)) return true;
  hide_main_window(app);
  return restart;
}

void run_quit_sequence(App& app) {
  {
    std::lock_guard lock(app.state.lifecycle.mu);
    app.state.lifecycle.quitting = true;
  }
  app.shell.request_exit(0);
}

}  // namespace tavrin
