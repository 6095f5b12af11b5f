// The bridge's side of the app shell's own calls (app_shell/builtin_calls.h dispatches
// them), under the main window's permission set: the window calls act on the headless window (a drag
// does nothing), a theme has no widgets of its own to style, the open dialog answers from
// the --dialog queue (null when cancelled or empty), the opener records the address and
// names it on the standard error, and a message dialog answers OK. Answers at once, on the
// calling thread. Thread-safe.
#pragma once

#include <string>

#include "app_shell/builtin_calls.h"
#include "app_shell/headless_app_shell.h"
#include "core/json.h"
#include "core/result.h"

namespace tavrin {

// The call's answer, or its error text ("Command shell:x not allowed by ACL" for a call
// the main window is not granted).
BuiltinAnswer run_bridge_builtin(HeadlessAppShell& app_shell, const std::string& name, const OJson& args);

}  // namespace tavrin
