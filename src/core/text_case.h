// Full Unicode lower-casing of UTF-8 text: every scalar value takes its lower-case
// mapping (U+0130 becomes "i" and a combining dot above, a capital sigma at the end of a
// word becomes the final form). Invalid UTF-8 is replaced by U+FFFD first. Text that is
// pure ASCII takes a byte-for-byte fast path, so lengths and offsets are kept there.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

std::string unicode_lower(std::string_view text);

// True when every byte is below 0x80.
bool is_ascii(std::string_view text);

}  // namespace tavrin
