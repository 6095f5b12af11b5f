// The bridge's side of the shell's own calls (shell/builtin_calls.h dispatches them), under
// the main window's permission set: the window calls act on the headless window (a drag
// does nothing), a theme has no widgets of its own to style, the open dialog answers from
// the --dialog queue (null when cancelled or empty), the opener records the address and
// names it on the standard error, and a message dialog answers OK. Answers at once, on the
// calling thread. Thread-safe.
#pragma once

#include <string>

#include "core/json.h"
#include "core/result.h"
#include "shell/builtin_calls.h"
#include "shell/headless_shell.h"

namespace tavrin {

// The call's answer, or its error text ("Command shell:x not allowed by ACL" for a call
// the main window is not granted).
BuiltinAnswer run_bridge_builtin(HeadlessShell& shell, const std::string& name, const OJson& args);

}  // namespace tavrin
