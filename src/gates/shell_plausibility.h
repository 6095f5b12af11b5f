// The shell-command plausibility check: tells a command line for the shell apart from
// English prose or a request addressed to the user, and refuses any text holding the shell
// session's marker prefix. A pure function of its text (no state, no settings); the shell
// session, the command planner and validate_shell_command all ask the same question and
// none of them changes the text that is later run. Never fails; thread-safe.
#pragma once

#include <string_view>

namespace tavrin {

// True when `text`, trimmed of Unicode white space, reads as one command line.
bool looks_like_shell_command(std::string_view text);

// Body of the validate_shell_command command: the check of the trimmed command.
bool validate_shell_command(std::string_view command);

}  // namespace tavrin
