// The marker protocol of the persistent shell: the wrapper line written for each run,
// the per-run markers it prints, and the reading of a run's terminal output into a
// ShellRunResult. Every run gets its own random token appended to the three marker words
// ("__TAVRIN_START__", "__TAVRIN_CWD__", "__TAVRIN_EXIT__"); the wrapper line prints the
// token in two pieces, so the whole marker never stands on the input line and a command
// that prints marker text (or a line editor that echoes the input) cannot end a run.
// Also the streaming UTF-8 decoder of the terminal reader. Pure values; thread-compatible.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tavrin {

inline constexpr std::string_view kStartMarker = "__TAVRIN_START__";
inline constexpr std::string_view kCwdMarker = "__TAVRIN_CWD__";
inline constexpr std::string_view kExitMarker = "__TAVRIN_EXIT__";
inline constexpr std::string_view kReadyMarker = "__TAVRIN_READY__";
inline constexpr std::string_view kExitVar = "__tavrin_ec";

// One run's token, kept as the two halves the wrapper line prints side by side.
struct RunMarkers {
  std::string head;
  std::string tail;

  std::string token() const { return head + tail; }
  std::string start() const { return std::string(kStartMarker) + token(); }
  std::string cwd() const { return std::string(kCwdMarker) + token(); }
  std::string exit() const { return std::string(kExitMarker) + token(); }
  std::string ready() const { return std::string(kReadyMarker) + token(); }
};

// A fresh random token (16 lower-case hex digits) that does not occur in `avoid`.
RunMarkers new_run_markers(std::string_view avoid);

// `text` in single quotes, each ' inside written as '\''.
std::string shell_single_quote(std::string_view text);

// `text` single-quoted like shell_single_quote, folded with backslash-newline every
// `max_piece` bytes or so (never inside a character): adjacent quoted pieces join into one
// word, and no physical line outgrows a terminal's line buffer (4095 bytes).
std::string shell_quote_folded(std::string_view text, std::size_t max_piece = 1024);

// The line that runs `command` in `cwd` and prints the run's three markers; a long
// command or directory folds it over several physical lines. The directory printed is
// the shell's own $PWD (what `pwd` prints), read without the subshell that "$(pwd)"
// would fork on every run.
std::string build_wrapper_line(const RunMarkers& m, std::string_view cwd, std::string_view command);
// A line that only prints the ready marker: the shell answers it once it is back at its
// prompt.
std::string build_ready_line(const RunMarkers& m);

struct ParsedRunOutput {
  std::string output;               // cleaned text
  std::optional<std::int32_t> exit_status;
  std::optional<std::string> cwd;   // as printed, trimmed; not checked for being absolute
};

// Reads a run's terminal text: working directory and exit status from the last markers,
// the body after the start marker with terminal escapes and protocol lines removed.
ParsedRunOutput parse_run_output(std::string_view text, const RunMarkers& m);

// Removes ESC [ ... letter sequences and ESC + one character.
std::string strip_terminal_escapes(std::string_view text);

enum class ShellRunState { Completed, Failed, Timeout, Stalled, Incomplete };
std::string_view shell_run_state_name(ShellRunState state);

struct ShellRunResult {
  ShellRunState state = ShellRunState::Incomplete;
  bool success = false;
  std::string stdout_text;
  std::string stderr_text;
  std::int32_t status_code = -1;
  std::string cwd;
  std::uint64_t duration_ms = 0;
  bool saw_output = false;
  std::string message;
};

// Keys in declared order: state, success, stdout, stderr, status_code, cwd, duration_ms,
// saw_output, message.
OJson to_json(const ShellRunResult& r);

// How the wait for a run ended. Ended: the terminal closed (the shell is gone).
// Interrupted: Ctrl-C was sent to the run and no exit status followed.
enum class WaitOutcome { Done, TimedOut, Stalled, Ended, Interrupted };

// The result for a finished wait whose buffer parsed as `parsed`; `cwd` is left empty for
// the run to fill. `trimmed` marks a buffer whose beginning was dropped to bound its size.
ShellRunResult classify_result(WaitOutcome outcome, ParsedRunOutput parsed, bool trimmed,
                               std::uint64_t duration_ms);

inline constexpr std::string_view kTrimmedNotice = "[earlier output trimmed]";

// Turns a byte stream into text piece by piece: a character split across two pieces is
// kept whole (its first bytes wait for the rest); invalid sequences become U+FFFD.
class Utf8StreamDecoder {
 public:
  std::string decode(std::string_view bytes);
  // The held-back bytes, replaced, when the stream ends.
  std::string finish();
  std::size_t pending() const { return carry_.size(); }

 private:
  std::string carry_;
};

}  // namespace tavrin
