// How the safety check reads a simple command that runs another one. Reserved words that
// open a compound command (`if`, `{`, `!`, `do`, …) are stepped over; wrappers that run
// their arguments as a command (`command`, `builtin`, `exec`, `env` with its assignments
// and options, `nice`, `nohup`, `time`, `timeout`, `stdbuf`, `xargs`, and `sudo`, `doas`,
// `pkexec`, which also elevate it) are looked through with their options, so the command
// they run is found. Shells given a script (`bash|sh|zsh|dash|ksh|mksh|ash -c`), `eval`
// and `source`/`.` say which script text they run, or that it cannot be known before the
// line runs (a script from standard input, a pipe, a here-document or an expansion).
// Words are those of shell_parse.h. Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gates/shell_parse.h"

namespace tavrin {

struct InnerCommand {
  std::size_t first = 0;  // the first word after the reserved words
  std::size_t index = 0;  // the command word that finally runs; words.size() when none
  bool elevated = false;  // run through sudo, doas or pkexec
  bool unknown = false;   // a wrapper's operand that names the command cannot be read
  std::optional<std::string> script;  // a text the wrapper splits into the command (env -S)
};

InnerCommand find_inner_command(const std::vector<ShellWord>& words);

struct NestedScript {
  bool unreadable = false;            // the script is only known when the line runs
  std::optional<std::string> text;    // the script to check as a command line of its own
};

// What the command `words[index]` (base name `name`, lower-cased) runs as a script.
NestedScript script_run_by(std::string_view name, const std::vector<ShellWord>& words, std::size_t index);

// The last path component of a command word ("/bin/rm" → "rm").
std::string_view base_name(std::string_view word);

}  // namespace tavrin
