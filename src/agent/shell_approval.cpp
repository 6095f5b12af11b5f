#include "agent/shell_approval.h"

namespace tavrin {

// The command-approval gate goes here: verify the signed single-use token for a command
// the safety check flags (scope "shell_run"), against app.state.hitl_tokens.
Status shell_run_approval(App& /*app*/, std::string_view /*command*/, bool /*hitl_approved*/,
                          const std::optional<std::string>& /*approval_token*/) {
  return ok_status();
}

}  // namespace tavrin
