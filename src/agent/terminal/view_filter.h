// What the terminal view is shown of the shell's output: everything the commands print,
// and nothing of the session's own machinery. A line that carries one of the session's
// recent markers (a run's start, directory and exit markers, a readiness marker) is cut
// from that marker to its line end; text before the marker on that line (a command's
// last line without a line feed) stays. A tail that could be the beginning of a marker
// is held back until the next piece shows what it is. Escape sequences and everything
// else pass untouched. Not thread-safe: one owner feeds it, piece after piece.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace tavrin {

class TerminalViewFilter {
 public:
  // From now on lines carrying `marker` are the session's own; the oldest markers are
  // forgotten once more than kRemembered are known.
  void add_marker(std::string_view marker);
  // Appends to `out` the part of `text` the view shows.
  void feed(std::string_view text, std::string& out);

  static constexpr std::size_t kRemembered = 8;

 private:
  // Bytes at the end of `s` (from `from` on) that could begin a marker.
  std::size_t partial_at_end(std::string_view s, std::size_t from) const;
  // The marker starting at s[at], or none; `incomplete` when s ends inside a possible one.
  std::size_t marker_at(std::string_view s, std::size_t at, bool& incomplete) const;

  std::deque<std::string> markers_;
  std::string prefix_;    // what every known marker begins with
  std::string pending_;   // held back: may be the beginning of a marker
  bool in_marker_line_ = false;
};

}  // namespace tavrin
