// Command approval tokens. A command that the safety check marks as needing approval
// runs only with a token issued for exactly that command (trimmed) and purpose
// (HitlScope), signed with the secret under the keychain account "hitl-hmac-secret",
// valid 120 seconds and usable once per run (HitlTokenState holds the used nonces).
// enforce_hitl() is the gate every executor of a flagged command calls first; a bare
// approval flag never replaces a token. Errors are TavrinErrors (keychain messages passed on
// as plain errors). Thread-safe: the nonce set is locked for one look-up and insertion.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gates/own_data.h"
#include "gates/signed_token.h"

namespace tavrin {

enum class HitlScope { ShellRun, Elevated };

// The nonces of the command approval tokens used in this run, one of the managed states.
struct HitlTokenState {
  std::mutex mu;
  std::set<std::string> used_nonces;
};

const TokenScheme& hitl_scheme();

// Lower-case hex SHA-256 of the trimmed command's bytes.
std::string command_hash(std::string_view command);

// `safety` is what the safety check knows of the installation (command_safety.h).
TResult<std::string> issue_hitl_approval_token(std::string_view command, std::string_view scope, const TokenEnv& env,
                                               const SafetyContext& safety);
TResult<void> enforce_hitl(HitlTokenState& state, std::string_view command, HitlScope scope,
                           const std::optional<std::string>& approval_token, bool hitl_approved, const TokenEnv& env,
                           const SafetyContext& safety);

// The same with the wall clock, the keychain and system_safety_context().
TResult<std::string> issue_hitl_approval_token(std::string_view command, std::string_view scope);
TResult<void> enforce_hitl(HitlTokenState& state, std::string_view command, HitlScope scope,
                           const std::optional<std::string>& approval_token, bool hitl_approved);

}  // namespace tavrin
