#include "gates/shell_approval.h"

#include "gates/hitl_token.h"

namespace tavrin {

Status shell_run_approval(App& app, std::string_view command, bool hitl_approved,
                          const std::optional<std::string>& approval_token) {
  return enforce_hitl(app.state.hitl_tokens, command, HitlScope::ShellRun, approval_token, hitl_approved);
}

}  // namespace tavrin
