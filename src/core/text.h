// Text helpers that count in Unicode scalar values, not bytes. "Trim" removes Unicode
// white space (the White_Space property) at both ends. Lossy decoding replaces every
// invalid UTF-8 sequence with U+FFFD, the way a user-facing text must never fail.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

bool is_unicode_space(char32_t c);
// The one UTF-8 check: well-formed sequences only (no overlong form, surrogate or value
// past U+10FFFF). Runs of ASCII are skipped eight bytes at a time.
bool is_valid_utf8(std::string_view s);
// Length of the well-formed UTF-8 sequence at s[i] (1 for an ASCII byte), or 0.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i);
// Length of the ill-formed bytes at s[i] that one U+FFFD replaces (at least 1): the
// maximal subpart, as ICU and WHATWG count (E0 80 80 is three, F0 9F 98 one). Every
// lossy conversion and both JSON writers replace by this rule.
std::size_t utf8_invalid_length(std::string_view s, std::size_t i);
std::string utf8_lossy(std::string_view s);  // invalid sequences become U+FFFD
void append_utf8(std::string& out, char32_t cp);
std::u32string utf8_decode(std::string_view s);  // lossy
std::string utf8_encode(std::u32string_view s);

std::string_view trim(std::string_view s);  // Unicode white space, both ends
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::size_t char_count(std::string_view s);  // scalar values (lossy for invalid bytes)
// The first `max_chars` scalar values of `s` (the whole text when it is shorter).
std::string truncate_chars(std::string_view s, std::size_t max_chars);
// The last `max_chars` scalar values of `s`.
std::string last_chars(std::string_view s, std::size_t max_chars);
// Longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view utf8_prefix_bytes(std::string_view s, std::size_t max_bytes);

std::string ascii_lower(std::string_view s);
bool iequals_ascii(std::string_view a, std::string_view b);
std::vector<std::string> split_lines(std::string_view s);  // at "\n", a "\r" before it dropped
// The parts between the dots, empty ones kept ("a..b" is a, "", b; "" is one empty part).
std::vector<std::string_view> split_dots(std::string_view s);
std::string replace_all(std::string s, std::string_view from, std::string_view to);

}  // namespace tavrin
