// The shell's own calls that the page makes besides the system's commands: window drag,
// maximise toggle, minimise and hide (the page draws those buttons), the theme of the
// window's own widgets, the native open and message dialogs, and opening a URL with the
// desktop's handler. The caller has checked
// the permission set; `done` receives the answer on the main thread, at once or when a
// dialog closes. Main thread only.
#pragma once

#include <functional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "desktop/gtk_shell.h"

namespace tavrin {

void run_builtin_call(GtkShell& shell, const std::string& name, const OJson& args,
                      std::function<void(Result<OJson, std::string>)> done);

}  // namespace tavrin
