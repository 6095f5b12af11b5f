// The desktop's side of the app shell's own calls (app_shell/builtin_calls.h dispatches them):
// a window drag from the page's last button press, the theme of the window's own widgets,
// the native open dialog and a GTK message dialog kept above the window, and the
// desktop's URL handler. Main thread only: the host's operations run there and answer
// there, at once or when a dialog closes.
#pragma once

#include <string_view>

#include "app_shell/builtin_calls.h"
#include "config/window_config.h"
#include "desktop/gtk_app_shell.h"

namespace tavrin {

// The host for calls of the window `window` (its permission set `permissions`); both
// must outlive the call.
BuiltinHost gtk_builtin_host(GtkAppShell& app_shell, const PermissionSet& permissions, std::string_view window,
                             bool local_page);

}  // namespace tavrin
