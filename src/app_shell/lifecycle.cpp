/*
 * Decides how close, resize and exit events affect the main window and whether the application may
 * end. The quit sequence sets the flag that a later exit request reads.
 */
#include "app_shell/lifecycle.h"

namespace tavrin {

void on_main_close_requested(AppShell& app_shell) { (void)app_shell.hide(); }

void on_main_resized(AppShell& app_shell, WindowRuntimeState& window) {
  auto fullscreen = app_shell.is_fullscreen();
  // A failed query is treated like fullscreen: the mode stays.
  if (!fullscreen.ok() || fullscreen.value()) return;
  if (current_window_mode(window) != WindowDisplayMode::Fullscreen) return;
  // Recorded before the mode is applied, so a further resize stops at the test above.
  set_current_window_mode(window, WindowDisplayMode::Floating);
  app_shell.emit("window-mode-changed", OJson("floating"));
  (void)apply_window_mode(app_shell, window, WindowDisplayMode::Floating, std::nullopt);
}

bool is_quitting(AppLifecycleState& lifecycle) {
  std::lock_guard lock(lifecycle.mu);
  return lifecycle.quitting;
}

bool on_exit_requested(AppShell& app_shell, AppLifecycleState& lifecycle, bool restart) {
  if (is_quitting(lifecycle)) return true;
  hide_main_window(app_shell);
  return restart;
}

void run_quit_sequence(AppShell& app_shell, AppLifecycleState& lifecycle) {
  {
    // Set before the exit request, which would otherwise be refused, and unlocked by then because
    // the exit check takes the same mutex.
    std::lock_guard lock(lifecycle.mu);
    lifecycle.quitting = true;
  }
  app_shell.request_exit(0);
}

}  // namespace tavrin
