// Byte encodings as text: lower-case hex, standard base64 (RFC 4648 section 4, "="
// padding) and unpadded base64url (section 5, the URL-safe alphabet). Decoders are strict:
// they refuse what the encoder never writes ("=" padding in base64url, a character outside
// the alphabet, an impossible length, non-zero left-over bits). Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

std::string hex_lower(std::string_view bytes);
// Either case of the digits; nothing on odd length or a non-hex character.
std::optional<std::string> hex_decode(std::string_view text);
// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);

std::string base64_encode(std::string_view bytes);                // padded with "="
std::optional<std::string> base64_decode(std::string_view text);  // padding required

std::string base64url_encode(std::string_view bytes);  // no padding
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tavrin
