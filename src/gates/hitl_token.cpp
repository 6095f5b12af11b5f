/*
 * Ties an approval to one command text and one scope by means of a signed token. Issuing and
 * enforcing both trim the command, classify it again and use the same hash and scope text, so a
 * change to any of these on one side makes valid tokens fail on the other. The token handling
 * itself is left to issue_token and check_token, which are steered by hitl_scheme. The short
 * overloads fill in the system environment and safety context.
 */
#include "gates/hitl_token.h"

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/text.h"
#include "gates/command_safety.h"
#include "settings/keychain.h"

namespace tavrin {
namespace {

constexpr const char* kReapprove = "Approve the command again in Sudo Gate.";

TavrinError hitl_refusal(std::string message) { return safety_blocked_error(std::move(message), {}, kReapprove); }

std::optional<HitlScope> parse_scope(std::string_view scope) {
  std::string_view s = trim(scope);
  if (s == "shell" || s == "shell_run") return HitlScope::ShellRun;
  if (s == "elevate" || s == "elevated") return HitlScope::Elevated;
  return std::nullopt;
}

// Gives one fixed spelling for each scope. A token requested with "shell" carries "shell_run", the
// text enforce_hitl compares with.
const char* scope_text(HitlScope s) { return s == HitlScope::ShellRun ? "shell_run" : "elevated"; }

}  // namespace

const TokenScheme& hitl_scheme() {
  // Built once on first use and kept for the life of the program, so the returned reference stays
  // valid. The values are matched by position, so the messages must keep their order.
  static const TokenScheme scheme{
      "v1",
      "command_hash",
      120,
      std::string(kHitlSecretAccount),
      {"Malformed approval token.", "Malformed approval token payload.", "Invalid approval token payload.",
       "Unsupported approval token version.", "Approval token expired.", "Approval token scope mismatch.",
       "Approval token does not match this command.", "Invalid token signature.",
       "Approval token signature mismatch.", "Approval token was already used.", "HITL token store error.",
       "Failed to generate HITL signing secret."},
      hitl_refusal,
  };
  return scheme;
}

// Outer white space does not change the hash, so " ls " and "ls" share an approval. Different
// spacing or letter case inside the command needs a new one.
std::string command_hash(std::string_view command) { return hex_lower(sha256(trim(command))); }

TResult<std::string> issue_hitl_approval_token(std::string_view command, std::string_view scope, const TokenEnv& env,
                                               const SafetyContext& safety_context) {
  auto parsed = parse_scope(scope);
  if (!parsed)
    return Err{shell_validation_error("Invalid HITL scope: " + std::string(scope), "Use shell_run or elevated.")};
  std::string_view cmd = trim(command);
  if (cmd.empty()) return Err{shell_validation_error("Command cannot be empty.")};
  auto safety = check_command_safety(cmd, safety_context);
  if (!safety.requires_hitl_approval)
    return Err{safety_blocked_error("This command does not require safety approval.")};
  // The limit works one way: an administrative command may also get a shell_run token, but a
  // command without admin rights cannot get an elevated one.
  if (*parsed == HitlScope::Elevated && !safety.requires_admin)
    return Err{safety_blocked_error("Elevated approval token requires an administrative command.", {},
                                    "Use shell_run scope for non-admin commands.")};
  return issue_token(hitl_scheme(), env, command_hash(cmd), scope_text(*parsed));
}

TResult<void> enforce_hitl(HitlTokenState& state, std::string_view command, HitlScope scope,
                           const std::optional<std::string>& approval_token, bool hitl_approved, const TokenEnv& env,
                           const SafetyContext& safety_context) {
  std::string_view cmd = trim(command);
  auto safety = check_command_safety(cmd, safety_context);
  // A command that needs no approval passes here before the token is looked at, so a token sent
  // along with it is not used up.
  if (!safety.requires_hitl_approval) return {};
  if (!approval_token || trim(*approval_token).empty()) {
    // The flag alone never lets a command through; it only selects the message that explains why a
    // signed token is needed.
    if (hitl_approved)
      return Err{safety_blocked_error("Unsigned HITL approval is not accepted.", truncate_chars(cmd, 200),
                                      "Approve via Sudo Gate in the app UI to obtain a signed approval token.")};
    return Err{safety_blocked_error(safety.danger_reason.value_or("Command requires safety approval."),
                                    std::string(cmd), "Review and approve in Sudo Gate.")};
  }
  // The scope comes from the calling code and not from the token. For single use to hold, calls
  // must share the same state, since that is where used nonces are remembered, under its mutex.
  return check_token(hitl_scheme(), env, UsedNonces{state.mu, state.used_nonces}, *approval_token, scope_text(scope),
                     command_hash(cmd));
}

TResult<std::string> issue_hitl_approval_token(std::string_view command, std::string_view scope) {
  // Issuing and enforcing need the same safety context; otherwise a command could require a token
  // that issuing refuses to give.
  return issue_hitl_approval_token(command, scope, system_token_env(), system_safety_context());
}

TResult<void> enforce_hitl(HitlTokenState& state, std::string_view command, HitlScope scope,
                           const std::optional<std::string>& approval_token, bool hitl_approved) {
  return enforce_hitl(state, command, scope, approval_token, hitl_approved, system_token_env(),
                      system_safety_context());
}

}  // namespace tavrin
