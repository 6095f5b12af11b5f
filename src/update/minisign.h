// minisign signatures over Ed25519 (OpenSSL), as release packages are signed. The public
// key is the base64 text of a minisign public-key file (two lines: a comment, then the
// "Ed" tag, the 8-byte key id and the 32-byte key in base64); a signature is the base64
// text of a .minisig file (comment, signature line, trusted comment, global signature).
// Both the prehashed form ("ED": the signature covers the BLAKE2b-512 digest of the file)
// and the legacy form ("Ed": it covers the file itself) are verified, and so is the
// global signature over the signature and the trusted comment. A file is read in chunks
// (prehashed) or mapped (legacy), never copied whole into memory. Errors are sentences
// for the user. Pure apart from reading the file; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrin {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: 16 upper-case hex digits (little-endian number).
std::string minisign_key_id_text(const MinisignKeyId& id);

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file);
Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file);

// Succeeds only when `sig` was made by `key` over the bytes of `file` and its trusted
// comment is intact.
Status verify_minisign_file(const std::filesystem::path& file, const MinisignSignature& sig,
                            const MinisignPublicKey& key);
// The same over the whole of the open file `fd`, from its start (the caller keeps `fd`;
// its offset is left anywhere).
Status verify_minisign_file(int fd, const MinisignSignature& sig, const MinisignPublicKey& key);

}  // namespace tavrin
