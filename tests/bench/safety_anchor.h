// The anchor of the command safety benchmarks: the split at "&", ";" and "|" into
// lower-cased words that the rules needed before a line was parsed as the shell reads it.
// Returns the number of words, so the work cannot be left out.
#pragma once

#include <string>
#include <string_view>

#include "core/text_case.h"
#include "gates/command_safety.h"

namespace tavrin::bench {

inline std::size_t anchor_scan(const std::string& line) {
  std::string lower = unicode_lower(line);
  std::size_t words = 0;
  std::string_view rest = lower;
  for (;;) {
    std::size_t cut = rest.find_first_of("&;|");
    words += split_unicode_words(rest.substr(0, cut)).size();
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return words;
}

}  // namespace tavrin::bench
