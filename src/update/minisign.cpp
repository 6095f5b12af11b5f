/*
 * Parses minisign keys and signatures and checks a package against them. Both parsers take a whole
 * minisign file wrapped once more in base64, split it into lines and cut the binary fields at
 * fixed offsets. Verification compares the key ids, checks the Ed25519 signature over the file or
 * its digest, then checks the global signature that covers the trusted comment. The path overload
 * only opens the file and passes on its descriptor.
 */
#include "update/minisign.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/encoding.h"

namespace tavrin {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The views point into `text`, which must outlive them. A final newline adds no line, so "a\nb\n"
// gives two, but a further empty line is kept and counts towards the line totals the parsers
// require.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Reads N bytes whatever the size of `from`, so callers must check the decoded length first.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
  std::memcpy(out.data(), from.data(), N);
}

// False means a wrong signature or a failed OpenSSL setup; callers cannot tell the two apart.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& sig,
                    const unsigned char* msg, std::size_t len) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 does its own hashing, so no digest is named here and the message has to be passed
  // whole in a single call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Stands in for the null pointer that verify_mapped() passes for an empty file.
  static const unsigned char kEmpty = 0;
  return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), len ? msg : &kEmpty, len) == 1;
}

// The BLAKE2b-512 digest of the file, read in chunks.
Result<std::string> blake2b_file(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1)
    return Err_("the BLAKE2b-512 digest is not available");
  std::vector<unsigned char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{std::string("the package could not be read: ") + std::strerror(errno)};
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return std::string(reinterpret_cast<char*>(digest), len);
}

// Verifies the legacy form over the whole file, mapped read-only.
Result<bool> verify_mapped(int fd, const MinisignSignature& sig, const MinisignPublicKey& key) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Err{std::string("the package could not be read: ") + std::strerror(errno)};
  auto size = static_cast<std::size_t>(st.st_size);
  // mmap refuses a length of 0, so an empty file is verified as an empty message.
  if (size == 0) return ed25519_verify(key.key, sig.signature, nullptr, 0);
  // The legacy signature covers the raw file bytes, which must lie in one piece; the mapping gives
  // that without a heap buffer of the file's size.
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) return Err{std::string("the package could not be read: ") + std::strerror(errno)};
  bool ok = ed25519_verify(key.key, sig.signature, static_cast<const unsigned char*>(map), size);
  ::munmap(map, size);
  return ok;
}

}  // namespace

std::string minisign_key_id_text(const MinisignKeyId& id) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Goes from the last byte to the first, so an id stored as 01 02 03 04 05 06 07 08 is shown as
  // 0807060504030201.
  for (std::size_t i = id.size(); i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 15];
  }
  return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file) {
  const std::string bad = "the update public key of this build is not a minisign public key";
  if (base64_key_file.empty()) return Err{"this build has no update public key; set TAVRIN_UPDATER_PUBKEY when building"};
  auto file = base64_decode(base64_key_file);
  if (!file) return Err{bad + " (not base64)"};
  auto lines = split_lines(*file);
  if (lines.size() != 2 || lines[0].substr(0, kUntrusted.size()) != kUntrusted) return Err{bad + " file"};
  auto raw = base64_decode(lines[1]);
  // The key line decodes to 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all. The copies
  // below rely on this length.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return Err{bad + " (bad key line)"};
  MinisignPublicKey key;
  copy_bytes(key.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(key.key, std::string_view(*raw).substr(10, 32));
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file) {
  const std::string bad = "the package signature is not a minisign signature";
  auto file = base64_decode(base64_signature_file);
  if (!file) return Err{bad + " (not base64)"};
  auto lines = split_lines(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature. The first is not kept, as neither signature covers it.
  if (lines.size() != 4 || lines[0].substr(0, kUntrusted.size()) != kUntrusted ||
      lines[2].substr(0, kTrusted.size()) != kTrusted)
    return Err{bad + " file"};
  auto raw = base64_decode(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!raw || raw->size() != 74) return Err{bad + " (bad signature line)"};
  MinisignSignature sig;
  // Case matters: "ED" marks a signature over the BLAKE2b-512 digest, "Ed" one over the file
  // itself.
  if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else if (raw->compare(0, 2, "Ed") == 0) {
    sig.prehashed = false;
  } else {
    return Err{bad + " (unknown algorithm)"};
  }
  copy_bytes(sig.key_id, std::string_view(*raw).substr(2, 8));
  copy_bytes(sig.signature, std::string_view(*raw).substr(10, 64));
  // Still unverified here; it can be relied on only after verify_minisign_file() succeeds. The
  // prefix is cut off because the global signature does not cover it.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return Err{bad + " (bad global signature)"};
  copy_bytes(sig.global_signature, *global);
  return sig;
}

Status verify_minisign_file(const std::filesystem::path& file, const MinisignSignature& sig,
                            const MinisignPublicKey& key) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{std::string("the package could not be read: ") + std::strerror(errno)};
  Status st = verify_minisign_file(fd, sig, key);
  ::close(fd);
  return st;
}

Status verify_minisign_file(int fd, const MinisignSignature& sig, const MinisignPublicKey& key) {
  // The id is only a label, and a match proves nothing; this test gives a clearer error than a
  // failed signature would.
  if (sig.key_id != key.key_id)
    return Err{"the package was signed by another key (key id " + minisign_key_id_text(sig.key_id) +
               "; this build trusts " + minisign_key_id_text(key.key_id) + ")"};
  // blake2b_file() reads from the current offset, so a descriptor that was read before would
  // otherwise give the digest of the remainder only. Input that cannot seek, such as a pipe, fails
  // here.
  if (::lseek(fd, 0, SEEK_SET) != 0) return Err{std::string("the package could not be read: ") + std::strerror(errno)};
  Result<bool> valid = false;
  if (sig.prehashed) {
    auto digest = blake2b_file(fd);
    // A read error stays an error instead of becoming false, so it is not reported as an altered
    // package.
    valid = digest.ok() ? Result<bool>(ed25519_verify(key.key, sig.signature,
                                                       reinterpret_cast<const unsigned char*>(digest->data()),
                                                       digest->size()))
                        : Result<bool>(Err{digest.error()});
  } else {
    valid = verify_mapped(fd, sig, key);
  }
  if (!valid.ok()) return Err{valid.error()};
  if (!valid.value()) return Err_("the package does not match its signature (it was altered or damaged)");

  // The signed message is the 64 signature bytes followed directly by the comment text, which ties
  // the comment to this very signature: one taken from another package's signature fails.
  std::string global(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global += sig.trusted_comment;
  if (!ed25519_verify(key.key, sig.global_signature, reinterpret_cast<const unsigned char*>(global.data()),
                      global.size()))
    return Err_("the package signature's trusted comment was altered");
  return {};
}

}  // namespace tavrin
