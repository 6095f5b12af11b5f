// A reader of one shell command text the way a POSIX shell (bash) tokenizes it, for the
// safety check. It gives the simple commands of the text, split at every control operator
// (";", "&", "&&", "|", "||", "|&", line breaks, carriage returns) and found inside groups,
// subshells, command and process substitutions and backticks; each word has its quotes and
// backslashes removed as the shell removes them ($'…' escapes decoded). Nothing is
// expanded: a word that holds a parameter expansion or a substitution, a glob or a brace
// expansion is marked, because its value is only known when the line runs. Here-document
// bodies are data, not commands (substitutions in an unquoted body are read as commands).
// What cannot be read with confidence (an unterminated quote, substitution or here-string
// operand, an unbalanced parenthesis, nesting deeper than kMaxShellNesting) ends the read
// with `complete` false; the commands read until then are kept. Reserved words (`if`, `{`,
// `do`, …) come back as ordinary words; telling them apart is the caller's business. The
// patterns of `case … in … esac` are skipped, the commands of its branches kept.
// Linear time and memory in the text's length. Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr int kMaxShellNesting = 64;

struct ShellWord {
  std::string text;           // quotes and backslashes removed; expansions left as written
  bool expands = false;       // holds a parameter expansion or a substitution
  bool pattern = false;       // holds an unquoted *, ? or [, or a brace expansion
  std::size_t plain_len = 0;  // length of the leading part with nothing quoted, escaped or expanded
};

struct ShellCommand {
  std::vector<ShellWord> assignments;       // leading NAME=value words
  std::vector<ShellWord> words;             // the command word and its arguments
  std::vector<ShellWord> redirect_targets;  // file names, descriptors, here-document delimiters
  bool here_input = false;                  // reads a here-document or a here-string
};

struct ShellParse {
  std::vector<ShellCommand> commands;  // in the order they end (a substitution before its command)
  bool complete = true;
};

ShellParse parse_shell(std::string_view text);

// True for NAME=… and NAME+=… (NAME unquoted: letters, digits, "_", not starting with a digit).
bool is_assignment_word(const ShellWord& w);

}  // namespace tavrin
