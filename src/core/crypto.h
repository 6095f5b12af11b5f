// Hashing, message authentication and randomness over OpenSSL 3: SHA-256, HMAC-SHA-256,
// the system's secure random source and constant-time comparison (the encodings of their
// bytes as text are in encoding.h). Pure functions; thread-safe.
#pragma once

#include <cstddef>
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

}  // namespace tavrin
