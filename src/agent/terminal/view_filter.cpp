/*
 * Strips marker lines from a stream that arrives in arbitrary pieces. feed() finds candidates by
 * the markers' shared prefix, has marker_at() confirm them, and carries undecided tail bytes and
 * an open marker line over to the next call. A marker must be added before its text is fed.
 */
#include "agent/terminal/view_filter.h"

#include <algorithm>

namespace tavrin {

void TerminalViewFilter::add_marker(std::string_view marker) {
  if (marker.empty()) return;
  markers_.emplace_back(marker);
  if (markers_.size() > kRemembered) markers_.pop_front();
  // Rebuilt from scratch, since forgetting the oldest marker can lengthen the shared prefix.
  prefix_ = markers_.front();
  for (const auto& m : markers_) {
    std::size_t n = 0;
    while (n < prefix_.size() && n < m.size() && prefix_[n] == m[n]) ++n;
    prefix_.resize(n);
  }
}

std::size_t TerminalViewFilter::partial_at_end(std::string_view s, std::size_t from) const {
  std::size_t best = 0;
  for (const auto& m : markers_) {
    // Whole markers are excluded here; add_marker() refuses empty ones, so the subtraction cannot
    // wrap.
    std::size_t most = std::min(m.size() - 1, s.size() - from);
    for (std::size_t k = most; k > best; --k) {
      if (s.substr(s.size() - k) == std::string_view(m).substr(0, k)) {
        best = k;
        break;
      }
    }
  }
  return best;
}

std::size_t TerminalViewFilter::marker_at(std::string_view s, std::size_t at, bool& incomplete) const {
  incomplete = false;
  std::string_view rest = s.substr(at);
  for (const auto& m : markers_) {
    if (rest.substr(0, m.size()) != std::string_view(m).substr(0, std::min(m.size(), rest.size()))) continue;
    if (rest.size() >= m.size()) return m.size();
    incomplete = true;
  }
  return 0;
}

void TerminalViewFilter::feed(std::string_view text, std::string& out) {
  std::string joined;
  std::string_view s = text;
  if (!pending_.empty()) {
    joined = std::move(pending_);
    pending_.clear();
    joined.append(text);
    s = joined;
  }
  if (markers_.empty()) {
    out.append(s);
    return;
  }
  std::size_t i = 0;
  while (i < s.size()) {
    if (in_marker_line_) {
      auto nl = s.find('\n', i);
      // Without a line feed the flag stays set, so the next piece is dropped too, up to and
      // including its first line feed.
      if (nl == std::string_view::npos) return;
      in_marker_line_ = false;
      i = nl + 1;
      continue;
    }
    auto at = prefix_.empty() ? i : s.find(prefix_, i);
    if (at == std::string_view::npos) {
      std::size_t hold = partial_at_end(s, i);
      out.append(s.substr(i, s.size() - hold - i));
      pending_.assign(s.substr(s.size() - hold));
      return;
    }
    bool incomplete = false;
    std::size_t len = marker_at(s, at, incomplete);
    if (len > 0) {
      out.append(s.substr(i, at - i));
      in_marker_line_ = true;
      i = at + len;
    } else if (incomplete) {
      out.append(s.substr(i, at - i));
      pending_.assign(s.substr(at));
      return;
    } else {
      // Passes one byte only, as a marker may overlap the failed candidate: with markers "aab" and
      // "aac", "aaab" matches from its second byte.
      out.append(s.substr(i, at + 1 - i));
      i = at + 1;
    }
  }
}

}  // namespace tavrin
