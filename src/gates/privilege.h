// Elevated command execution: one command, approved with a token of scope "elevated"
// when the safety check flags it, run with administrator rights through the system's
// authentication prompt (pkexec on this platform). The command must be a single simple
// command (no chaining, substitution or line breaks); its words go to the launcher as an
// argument vector, never through a shell, and the launcher receives no API-key variables.
// The call waits, without a time limit, until the prompt and the command end, and gives
// back the command's standard output. Errors are TavrinErrors (keychain messages from the
// approval check as plain errors). Thread-safe; locks HitlTokenState only inside the approval.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_settings.h"
#include "gates/hitl_token.h"

namespace tavrin {

struct ElevationEnv {
  std::string launcher = std::string(kPkexecProgram);  // the program that asks for administrator rights
  const TokenEnv* tokens = nullptr;      // none: the wall clock and the keychain
  const SafetyContext* safety = nullptr;  // none: system_safety_context()
};

// The refusal text for a command that is not one simple command, or nothing.
std::optional<std::string> elevation_command_rejected(std::string_view command);

// The launcher's argument vector for `command` (its own name first).
std::vector<std::string> elevation_argv(const std::string& launcher, std::string_view command);

TResult<std::string> execute_elevated_command(HitlTokenState& state, std::string_view command,
                                              const std::optional<std::string>& approval_token, bool hitl_approved,
                                              const ElevationEnv& env = {});

}  // namespace tavrin
