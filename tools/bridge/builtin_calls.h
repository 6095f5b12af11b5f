// The shell's own calls of the page ("shell:" names) as the bridge answers them, under
// the main window's permission set: window calls act on the headless window, the open
// dialog answers from the --dialog queue (null when cancelled or empty), the opener checks
// the address and records it, a message dialog answers OK. Thread-safe.
#pragma once

#include <string>

#include "core/json.h"
#include "core/result.h"
#include "shell/headless_shell.h"

namespace tavrin {

// True when `name` is a shell call (it carries the "shell:" prefix).
bool is_builtin_call(const std::string& name);
// The call's answer, or its error text ("Command shell:x not allowed by ACL" for a call
// the main window is not granted).
Result<OJson, std::string> run_bridge_builtin(HeadlessShell& shell, const std::string& name, const OJson& args);

}  // namespace tavrin
