/*
 * Applies the close, resize and exit rules; the mutex-guarded quitting flag, once set, lets every
 * later exit request through.
 */
#include "shell/lifecycle.h"

namespace tavrin {

void on_main_close_requested(Shell& shell) { (void)shell.hide(); }

void on_main_resized(Shell& shell, WindowRuntimeState& window) {
  auto fullscreen = shell.is_fullscreen();
  // A failed query is treated like "still fullscreen": the mode stays as it is.
  if (!fullscreen.ok() || fullscreen.value()) return;
  if (current_window_mode(window) != WindowDisplayMode::Fullscreen) return;
  // Recorded before the mode is applied, so a further resize event stops at the check above.
  set_current_window_mode(window, WindowDisplayMode::Floating);
  shell.emit("window-mode-changed", OJson("floating"));
  (void)apply_window_mode(shell, window, WindowDisplayMode::Floating, std::nullopt);
}

bool is_quitting(AppLifecycleState& lifecycle) {
  std::lock_guard lock(lifecycle.mu);
  return lifecycle.quitting;
}

bool on_exit_requested(Shell& shell, AppLifecycleState& lifecycle, bool restart) {
  if (is_quitting(lifecycle)) return true;
  hide_main_window(shell);
  return restart;
}

void run_quit_sequence(Shell& shell, AppLifecycleState& lifecycle) {
  {
    // The lock ends with this block; on_exit_requested() takes the same non-recursive mutex.
    std::lock_guard lock(lifecycle.mu);
    lifecycle.quitting = true;
  }
  shell.request_exit(0);
}

}  // namespace tavrin
