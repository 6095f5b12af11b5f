// Hashing, message authentication and encodings for the signed approval tokens, over
// OpenSSL 3: SHA-256, HMAC-SHA-256, the system's secure random source, constant-time
// comparison, lower-case hex and unpadded base64url (RFC 4648 URL-safe alphabet).
// Decoders are strict: they refuse what the encoder never writes ("=" padding, a
// character outside the alphabet, an impossible length). Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrin {

// The 32-byte digests as raw bytes.
std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);

// `n` bytes from the secure random source, or the source's error text.
Result<std::string> random_bytes(std::size_t n);

// True when both are equally long and equal; the time taken does not depend on where
// they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

std::string hex_lower(std::string_view bytes);
// Either case of the digits; nothing on odd length or a non-hex character.
std::optional<std::string> hex_decode(std::string_view text);

std::string base64url_encode(std::string_view bytes);  // no padding
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace tavrin
