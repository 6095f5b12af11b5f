/*
 * Builds the line that runs a command inside a live shell session and reads the result back out of
 * the terminal text. Random markers are drawn for a run, the wrapper line makes the shell print
 * them around the output together with the directory and exit status, and parse_run_output cuts
 * the captured text at those markers. classify_result then combines the parsed parts with the way
 * the wait ended. Separately, Utf8StreamDecoder turns raw byte chunks into text and carries an
 * incomplete character from one call to the next.
 */
#include "agent/terminal/shell_protocol.h"

#include <charconv>
#include <random>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/text.h"

namespace tavrin {
namespace {

// Markers only need to be unguessable by the command's output, so a failing secure source
// falls back to the standard one.
std::string random_hex(std::size_t bytes) {
  auto raw = random_bytes(bytes);
  if (raw.ok()) return hex_lower(raw.value());
  std::random_device rd;
  std::string fallback(bytes, '\0');
  for (auto& c : fallback) c = static_cast<char>(rd());
  return hex_lower(fallback);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The rest of the line after `pos`, without its line feed and a carriage return before it.
std::string_view rest_of_line(std::string_view text, std::size_t pos) {
  // pos may equal the text's size, which gives an empty rest; a larger one makes substr throw.
  std::string_view rest = text.substr(pos);
  rest = rest.substr(0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  return rest;
}

// Recognizes what the terminal echoes of the wrapper line, including fragments that hold no
// marker, such as its printf or cd part. Blank lines count too, so parse_run_output drops them
// from the output.
bool is_protocol_line(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty()) return true;
  for (auto marker : {kStartMarker, kCwdMarker, kExitMarker, kExitVar})
    if (line.find(marker) != std::string_view::npos) return true;
  if (line.rfind("printf '%s", 0) == 0) return true;
  return line.find("2>/dev/null") != std::string_view::npos && line.find("|| true") != std::string_view::npos;
}

}  // namespace

// Draws again until neither half nor the token occurs in avoid, so text given there cannot be
// mistaken for a marker. Each half is 4 random bytes, written as 8 hex digits.
RunMarkers new_run_markers(std::string_view avoid) {
  for (;;) {
    RunMarkers m{random_hex(4), random_hex(4)};
    if (avoid.find(m.token()) == std::string_view::npos && avoid.find(m.head) == std::string_view::npos &&
        avoid.find(m.tail) == std::string_view::npos)
      return m;
  }
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds \'
// and reopens it: it's becomes 'it'\''s'.
std::string shell_single_quote(std::string_view text) {
  return "'" + replace_all(std::string(text), "'", "'\\''") + "'";
}

std::string shell_quote_folded(std::string_view text, std::size_t max_piece) {
  std::string out = "'";
  // Counts bytes on the current line, beginning with the opening quote. max_piece is a threshold,
  // not a strict bound: a character that starts below it is still written whole.
  std::size_t piece = 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Folding only before a byte that starts a character keeps UTF-8 sequences in one piece.
    bool char_start = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (char_start && piece >= max_piece) {
      out += "'\\\n'";
      piece = 1;
    }
    if (text[i] == '\'') {
      out += "'\\''";
      piece += 4;
    } else {
      out.push_back(text[i]);
      ++piece;
    }
  }
  out.push_back('\'');
  return out;
}

// The command is a single quoted argument to eval, so an open quote or a # in it cannot swallow
// the printf calls that follow. It runs in the session's own shell, which lets cd and variables
// outlast the run. The result has no final line feed.
std::string build_wrapper_line(const RunMarkers& m, std::string_view cwd, std::string_view command) {
  // The halves are separate arguments that printf joins. The echoed line shows them apart, so the
  // joined marker appears only once printf has really run.
  const std::string halves = " '" + m.head + "' '" + m.tail + "'";
  std::string line;
  line += "printf '" + std::string(kStartMarker) + "%s%s\\n'" + halves + "; ";
  // A directory that cannot be entered is passed over silently, and the command runs where the
  // shell already is.
  line += "cd " + shell_quote_folded(cwd) + " 2>/dev/null || true; ";
  line += "eval " + shell_quote_folded(command) + "; ";
  // Must directly follow eval, since the next printf overwrites $?.
  line += std::string(kExitVar) + "=$?; ";
  line += "printf '" + std::string(kCwdMarker) + "%s%s%s\\n'" + halves + " \"$PWD\"; ";
  line += "printf '" + std::string(kExitMarker) + "%s%s%s\\n'" + halves + " \"$" + std::string(kExitVar) + "\"";
  return line;
}

std::string build_ready_line(const RunMarkers& m) {
  return "printf '" + std::string(kReadyMarker) + "%s%s\\n' '" + m.head + "' '" + m.tail + "'";
}

// Removes ESC [ sequences through their final letter, so ESC[31mred becomes red. Any other ESC
// goes together with the one byte after it, and an ESC at the very end is dropped.
std::string strip_terminal_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\x1b') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 1 >= text.size()) break;
    if (text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !is_ascii_letter(text[j])) ++j;
      i = j;  // the letter (or the end) is consumed with the sequence
    } else {
      ++i;
    }
  }
  return out;
}

// Markers that are absent leave their fields unset, and the text is then not cut on that side;
// this happens when trimming dropped the start or the run never finished.
ParsedRunOutput parse_run_output(std::string_view text, const RunMarkers& m) {
  ParsedRunOutput out;
  const std::string cwd_marker = m.cwd();
  // The last occurrence counts, because the wrapper prints this marker after the command's own
  // output.
  if (auto at = text.rfind(cwd_marker); at != std::string_view::npos) {
    std::string_view dir = trim(rest_of_line(text, at + cwd_marker.size()));
    if (!dir.empty()) out.cwd = std::string(dir);
  }
  const std::string exit_marker = m.exit();
  if (auto at = text.rfind(exit_marker); at != std::string_view::npos) {
    std::string_view digits = text.substr(at + exit_marker.size());
    std::size_t n = 0;
    while (n < digits.size() && ((digits[n] >= '0' && digits[n] <= '9') || digits[n] == '-')) ++n;
    digits = digits.substr(0, n);
    std::int32_t value = 0;
    // The number must fill the whole run of digits and signs: 1-2 or a value beyond 32 bits leaves
    // the status unset, which classify_result may report as incomplete.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size()) out.exit_status = value;
    text = text.substr(0, at);
  }
  // Output without a final line feed shares its last line with the directory marker: the
  // body ends where that marker begins, so the line is kept.
  if (auto at = text.rfind(cwd_marker); at != std::string_view::npos) text = text.substr(0, at);
  const std::string start_marker = m.start();
  if (auto at = text.find(start_marker); at != std::string_view::npos) text = text.substr(at + start_marker.size());
  std::string body = strip_terminal_escapes(trim(text));
  std::string kept;
  for (const std::string& line : split_lines(body)) {
    if (is_protocol_line(line)) continue;
    if (!kept.empty()) kept.push_back('\n');
    kept += line;
  }
  out.output = std::string(trim(kept));
  return out;
}

std::string_view shell_run_state_name(ShellRunState state) {
  switch (state) {
    case ShellRunState::Completed: return "completed";
    case ShellRunState::Failed: return "failed";
    case ShellRunState::Timeout: return "timeout";
    case ShellRunState::Stalled: return "stalled";
    case ShellRunState::Incomplete: return "incomplete";
  }
  return "incomplete";
}

OJson to_json(const ShellRunResult& r) {
  OJson j = OJson::object();
  j["state"] = shell_run_state_name(r.state);
  j["success"] = r.success;
  j["stdout"] = r.stdout_text;
  j["stderr"] = r.stderr_text;
  j["status_code"] = r.status_code;
  j["cwd"] = r.cwd;
  j["duration_ms"] = r.duration_ms;
  j["saw_output"] = r.saw_output;
  j["message"] = r.message;
  return j;
}

// Only exit status 0 under Done or Ended sets success. A terminal that closed after printing the
// exit marker is therefore judged like a normal end.
ShellRunResult classify_result(WaitOutcome outcome, ParsedRunOutput parsed, bool trimmed,
                               std::uint64_t duration_ms) {
  ShellRunResult r;
  r.stdout_text = std::move(parsed.output);
  // The notice is added only to existing output, so it cannot make saw_output true by itself.
  if (trimmed && !r.stdout_text.empty()) r.stdout_text = std::string(kTrimmedNotice) + "\n" + r.stdout_text;
  r.duration_ms = duration_ms;
  r.saw_output = !r.stdout_text.empty();
  // -1 stands for a status that was not read.
  r.status_code = parsed.exit_status.value_or(-1);
  switch (outcome) {
    case WaitOutcome::Done:
    case WaitOutcome::Ended:
      if (!parsed.exit_status) {
        r.state = ShellRunState::Incomplete;
        r.message = "Terminal output did not include an exit status marker.";
      } else if (*parsed.exit_status == 0) {
        r.state = ShellRunState::Completed;
        r.success = true;
        r.message = "Command completed successfully.";
      } else {
        r.state = ShellRunState::Failed;
        r.message = "Command failed with exit code " + std::to_string(*parsed.exit_status) + ".";
      }
      break;
    case WaitOutcome::TimedOut:
      r.state = ShellRunState::Timeout;
      // Whole seconds, rounded down: 90500 ms is shown as 90s.
      r.message = "Command timed out after " + std::to_string(duration_ms / 1000) +
                  "s. Partial terminal output was captured.";
      break;
    case WaitOutcome::Stalled:
      r.state = ShellRunState::Stalled;
      r.message =
          "Command appears stalled \xE2\x80\x94 no new terminal output (may be waiting for password or input).";
      break;
    case WaitOutcome::Interrupted:
      r.state = ShellRunState::Incomplete;
      r.message = "Command was interrupted before it finished.";
      break;
  }
  return r;
}

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string data = std::move(carry_);
  // A moved-from string has unspecified content, so it is emptied explicitly.
  carry_.clear();
  data.append(bytes);
  // Hold back a lead byte whose sequence has not fully arrived (at most three bytes).
  std::size_t n = data.size();
  // If a chunk ends in E2 80, the loop passes 80, finds E2 two bytes back needing three, and holds
  // both until the next call.
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(data[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    // Bytes outside this range cannot begin a valid multi-byte character, so nothing is held for
    // them and utf8_lossy deals with them at once.
    if (c >= 0xC2 && c <= 0xF4) {
      std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (back < need) {
        carry_ = data.substr(n - back);
        data.resize(n - back);
      }
    }
    break;
  }
  return utf8_lossy(data);
}

// For the end of the stream: no more bytes will complete what is held, so it is converted as it
// stands and the decoder starts empty again.
std::string Utf8StreamDecoder::finish() {
  std::string rest = utf8_lossy(carry_);
  carry_.clear();
  return rest;
}

}  // namespace tavrin
