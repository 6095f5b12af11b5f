// Full Unicode lower-casing of UTF-8 text, language-neutral (ICU's root locale): every
// scalar value takes its full lower-case mapping (U+0130 becomes "i" and a combining dot
// above), and a capital sigma takes the final form exactly where Unicode's Final_Sigma
// context says (after a cased letter and before none, case-ignorable characters such as
// an apostrophe skipped). Invalid UTF-8 is replaced by U+FFFD first. Pure ASCII takes a
// byte-for-byte fast path, so lengths and offsets are kept there. No system locale is
// needed. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

std::string unicode_lower(std::string_view text);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

}  // namespace tavrin
