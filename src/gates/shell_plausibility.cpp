#include "gates/shell_plausibility.h"

#include <array>
#include <string>
#include <vector>

#include "core/text.h"

namespace tavrin {
namespace {

constexpr std::size_t kMaxCommandBytes = 2000;
constexpr std::size_t kMaxFirstTokenBytes = 128;

// Phrases of prose and of requests to the user; "__tavrin" is the prefix of the shell
// session's marker words, so no accepted command can carry a marker.
constexpr std::array<std::string_view, 20> kProsePhrases = {
    "try to",     "install it again", "please",       "could you",     "would you",
    "let me",     "make sure",        "check if",     "is installed",  "are installed",
    "not installed", "run the",       "you can",      "you should",    "want to",
    "need to",    "whether",          "installed or not", "homebrew is", "__tavrin",
};

constexpr std::array<std::string_view, 12> kLeadWords = {
    "try", "see", "find", "tell", "help", "make", "could", "would", "check", "please", "verify", "ensure"};
constexpr std::array<std::string_view, 9> kFollowWords = {"to", "if", "it", "me", "the", "out", "that", "sure",
                                                          "whether"};

// Characters whose presence marks a text as shell syntax rather than prose.
constexpr std::string_view kShellPunctuation = "$&;<=>\\`|/-";
constexpr std::string_view kFirstTokenExtras = "$-./@\\_~";

template <std::size_t N>
bool contains_word(const std::array<std::string_view, N>& words, std::string_view w) {
  for (auto x : words)
    if (x == w) return true;
  return false;
}

// Lower-cases for the phrase test. The phrases are ASCII, so the only characters whose
// full lower-case form matters are those that lower-case to ASCII letters: A-Z, the
// Kelvin sign (to "k") and the dotted capital I (to "i" + combining dot). Every other
// character keeps its form; it cannot take part in a match either way.
std::string lower_for_phrases(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : utf8_decode(text)) {
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0x212A) {
      out.push_back('k');
    } else if (c == 0x0130) {
      out.push_back('i');
      append_utf8(out, 0x0307);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

// Splits at runs of Unicode white space; no empty tokens.
std::vector<std::string> split_tokens(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char32_t c : utf8_decode(text)) {
    if (is_unicode_space(c)) {
      if (!current.empty()) tokens.push_back(std::move(current));
      current.clear();
    } else {
      append_utf8(current, c);
    }
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_ascii_letters(std::string_view token) {
  for (char c : token)
    if (!is_ascii_letter(c)) return false;
  return !token.empty();
}

}  // namespace

bool looks_like_shell_command(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty() || t.size() > kMaxCommandBytes) return false;

  const std::string lowered = lower_for_phrases(t);
  for (auto phrase : kProsePhrases)
    if (lowered.find(phrase) != std::string::npos) return false;

  const std::vector<std::string> tokens = split_tokens(t);
  if (tokens.empty()) return false;

  if (tokens.size() >= 2 && contains_word(kLeadWords, ascii_lower(tokens[0])) &&
      contains_word(kFollowWords, ascii_lower(tokens[1])))
    return false;

  if (tokens.size() >= 4 && t.find_first_of(kShellPunctuation) == std::string_view::npos) {
    std::size_t wordy = 0;
    for (const auto& tok : tokens)
      if (all_ascii_letters(tok)) ++wordy;
    if (wordy >= 4) return false;
  }

  const std::string& first = tokens[0];
  if (first.empty() || first.size() > kMaxFirstTokenBytes) return false;
  for (char c : first) {
    if (is_ascii_letter(c) || is_ascii_digit(c)) continue;
    if (kFirstTokenExtras.find(c) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

bool validate_shell_command(std::string_view command) { return looks_like_shell_command(trim(command)); }

}  // namespace tavrin
