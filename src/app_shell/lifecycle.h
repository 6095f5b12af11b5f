// Close and exit rules of the main window: a close request hides the window; a resize
// that follows leaving native fullscreen while the record says fullscreen turns the mode
// into floating; an exit request is refused (and the window hidden) unless the user chose
// Quit, except an exit for a restart, which always proceeds. Main thread; the lock of
// AppLifecycleState is held for one read or one write.
#pragma once

#include <mutex>

#include "app_shell/app_shell.h"
#include "app_shell/window_manager.h"

namespace tavrin {

// Whether the user chose Quit; one of the managed states.
struct AppLifecycleState {
  std::mutex mu;
  bool quitting = false;
};

// The window's close button: the caller refuses the close; this hides the window.
void on_main_close_requested(AppShell& app_shell);
// The main window changed size.
void on_main_resized(AppShell& app_shell, WindowRuntimeState& window);
// True when the exit may proceed. A refused exit, and a restart, hide the main window.
bool on_exit_requested(AppShell& app_shell, AppLifecycleState& lifecycle, bool restart);
// Marks the application as quitting and asks the app shell to exit with 0.
void run_quit_sequence(AppShell& app_shell, AppLifecycleState& lifecycle);
bool is_quitting(AppLifecycleState& lifecycle);

}  // namespace tavrin
