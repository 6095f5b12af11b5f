// The approval gate of the shell session: every run calls shell_run_approval() with the
// trimmed command before anything else happens (no session start, no audit line). A
// refusal is the run's error, returned unchanged (a payload kind, or a keychain message as
// a plain error). This is the one place where the command-approval check for flagged commands
// is enforced: a signed single-use token of scope "shell_run" (hitl_token.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "gates/hitl_token.h"

namespace tavrin {

TResult<void> shell_run_approval(HitlTokenState& approvals, std::string_view command, bool hitl_approved,
                                 const std::optional<std::string>& approval_token);

}  // namespace tavrin
