// Close and exit rules of the main window: a close request hides the window; a resize
// that follows leaving native fullscreen while the record says fullscreen turns the mode
// into floating; an exit request is refused (and the window hidden) unless the user chose
// Quit, except an exit for a restart, which always proceeds. Main thread; the lock of
// AppLifecycleState is held for one read or one write.
#pragma once

#include "shell/app.h"

namespace tavrin {

// The window's close button: the caller refuses the close; this hides the window.
void on_main_close_requested(App& app);
// The main window changed size.
void on_main_resized(App& app);
// True when the exit may proceed. A refused exit, and a restart, hide the main window.
bool on_exit_requested(App& app, bool restart);
// Marks the application as quitting and asks the shell to exit with 0.
void run_quit_sequence(App& app);
bool is_quitting(App& app);

}  // namespace tavrin
