// The six tools a cloud model is offered, in the function-calling form of the
// chat-completions API: shell_run, workspace_info, fs_list, fs_read, fs_write, fs_search.
// The names are the ones the tool dispatcher executes. Built afresh on every call as a
// key-sorted Json array; cannot fail; thread-safe.
#pragma once

#include "core/json.h"

namespace tavrin {

Json agent_tool_definitions();

}  // namespace tavrin
