// Standard base64 (RFC 4648, padded), strict: nothing on a character outside the
// alphabet, wrong padding or an impossible length. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Each group of four characters fills a 24-bit accumulator, 6 bits at a time, and gives three
// bytes less one per padding character: "TWE=" gives "Ma". Empty text gives an empty string, not
// nothing.
inline std::optional<std::string> base64_std_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    unsigned acc = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      // Padding is accepted only in the last two places of the last group; any other '=' goes on
      // to value() and is refused.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        ++pad;
        acc <<= 6;
        continue;
      }
      int v = value(c);
      // A character after padding, as in "TQ=A", also ends here.
      if (v < 0 || pad) return std::nullopt;
      acc = (acc << 6) | static_cast<unsigned>(v);
    }
    out += static_cast<char>((acc >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((acc >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(acc & 0xff);
  }
  return out;
}

}  // namespace tavrin
