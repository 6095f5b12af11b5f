// The desktop's side of the shell's own calls (shell/builtin_calls.h dispatches them):
// a window drag from the page's last button press, the theme of the window's own widgets,
// the native open dialog and a GTK message dialog kept above the window, and the
// desktop's URL handler. Main thread only: the host's operations run there and answer
// there, at once or when a dialog closes.
#pragma once

#include <string_view>

#include "config/window_config.h"
#include "desktop/gtk_shell.h"
#include "shell/builtin_calls.h"

namespace tavrin {

// The host for calls of the window `window` (its permission set `permissions`); both
// must outlive the call.
BuiltinHost gtk_builtin_host(GtkShell& shell, const PermissionSet& permissions, std::string_view window,
                             bool local_page);

}  // namespace tavrin
