// The command safety check: classifies one shell command text as needing the user's
// approval, administrator rights, or neither, and notes when it looks like a file write
// that the agent's file tools should do instead. It never refuses a command; the approval
// tokens enforce what it marks.
//
// The rules look at every simple command of the text as the shell reads it (shell_parse.h):
// through wrappers, nested `sh -c` scripts, `eval`, substitutions, groups and subshells
// (command_wrappers.h), and also at the text's words split only at "&", ";" and "|", so a
// command caught that way stays caught. Whatever cannot be read with confidence, and a
// command that names the application's own data folder or keyring entries, needs review.
// A pure function of the text and the SafetyContext the caller passes: no state, no files,
// thread-safe. Every caller that decides or enforces approval passes
// system_safety_context(), so the page and the back end classify alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "gates/own_data.h"

namespace tavrin {

struct CommandSafetyResult {
  bool is_safe = true;  // always true
  bool requires_hitl_approval = false;
  bool requires_admin = false;
  std::optional<std::string> danger_reason;  // the last rule that fired
  bool suggest_agent_fs = false;
};

CommandSafetyResult check_command_safety(std::string_view command, const SafetyContext& context);

// The words of a text split at runs of Unicode white space (no empty words).
std::vector<std::string_view> split_unicode_words(std::string_view s);

// {is_safe, requires_hitl_approval, requires_admin, danger_reason, suggest_agent_fs}
OJson to_json(const CommandSafetyResult& r);

}  // namespace tavrin
