/*
 * Passes a shell command to enforce_hitl() with the scope fixed to ShellRun and the system's clock
 * and keychain.
 */
#include "gates/shell_approval.h"

namespace tavrin {

TResult<void> shell_run_approval(HitlTokenState& approvals, std::string_view command, bool hitl_approved,
                                 const std::optional<std::string>& approval_token) {
  return enforce_hitl(approvals, command, HitlScope::ShellRun, approval_token, hitl_approved);
}

}  // namespace tavrin
