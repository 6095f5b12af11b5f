/*
 * Checks one command and runs it through the launcher as an argument vector.
 * execute_elevated_command() keeps a fixed order: the approval gate, the shape test of
 * elevation_command_rejected(), the split by elevation_argv(), then the child process; a failure
 * at one step ends the call before the next. Nothing is stored here between calls.
 */
#include "gates/privilege.h"

#include "core/child_run.h"
#include "core/text.h"
#include "gates/command_safety.h"
#include "gates/hitl_token.h"
#include "settings/env_config.h"

namespace tavrin {
namespace {

constexpr const char* kElevationHint = "Prefer fs_write in the agent, or run elevated commands manually in Terminal.";

bool contains_any(std::string_view s, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (s.find(n) != std::string_view::npos) return true;
  return false;
}

}  // namespace

std::optional<std::string> elevation_command_rejected(std::string_view command) {
  std::string_view t = trim(command);
  if (t.empty()) return "Command cannot be empty.";
  if (t.size() > 4000) return "Command is too long for elevated execution.";
  // The length 3 is given because a string_view built from the literal alone would end at the null
  // byte and not search for it.
  if (t.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return "Elevated commands cannot contain newlines.";
  if (contains_any(t, {"$(", "`", "${", "<(", ">("})) return "Elevated commands cannot contain command substitution.";
  // The test looks at bytes and not at quoting, so a quoted separator as in echo "a;b" is refused
  // too.
  if (contains_any(t, {"&&", "||", ";", "|"}))
    return "Elevated commands cannot chain operators (;, &&, ||, |). Run one command at a time.";
  return std::nullopt;
}

std::vector<std::string> elevation_argv(const std::string& launcher, std::string_view command) {
  std::vector<std::string> argv{launcher};
  for (auto w : split_unicode_words(command)) argv.emplace_back(w);
  return argv;
}

TResult<std::string> execute_elevated_command(HitlTokenState& state, std::string_view command,
                                              const std::optional<std::string>& approval_token, bool hitl_approved,
                                              const ElevationEnv& env) {
  // A null pointer in `env` selects the system's own source.
  const TokenEnv& tokens = env.tokens ? *env.tokens : system_token_env();
  const SafetyContext safety = env.safety ? *env.safety : system_safety_context();
  TRY(enforce_hitl(state, command, HitlScope::Elevated, approval_token, hitl_approved, tokens, safety));
  std::string detail = truncate_chars(command, 200);
  if (auto refusal = elevation_command_rejected(command))
    return Err{safety_blocked_error(*refusal, detail, kElevationHint)};
  // The blank-command refusal above is what lets argv[1] be read below.
  auto argv = elevation_argv(env.launcher, command);
  // A first word the launcher would take for one of its own options.
  if (argv[1].starts_with('-'))
    return Err{safety_blocked_error("Command not allowed for elevation.", detail,
                                    "Use agent file tools for writes, or run manually in Terminal.")};
  // The administrator prompt waits for the user as long as it takes; the desktop session's
  // variables reach it (the authentication agent needs them), the API keys do not.
  auto run = run_child(argv, kNoTimeout, environment_without_api_keys());
  if (!run.ok()) return Err{internal_error("Failed to trigger administrator authentication.", run.error())};
  // Here the child gave a result but did not succeed, so its error output goes into the error.
  if (!run->succeeded()) return Err{shell_execution_error("Elevated command failed.", utf8_lossy(run->err))};
  return utf8_lossy(run->out);
}

}  // namespace tavrin
