// Names and ids of knowledge files: the file-name cleaner, extensions, and the SipHash
// based entry ids.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>

#include "core/text.h"
#include "storage/knowledge.h"

namespace tavrin {
namespace {

// The alphabetic property covers letters of all scripts, and the three number types add digits and
// signs such as a superscript two, so "x².md" keeps its name.
bool is_unicode_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// SipHash-1-3 from the library's keyed MAC; the MAC object is fetched once.
Result<std::uint64_t> siphash13_zero_key(std::string_view a, std::string_view b) {
  // Initialised on the first call, which C++ makes thread-safe, and never freed. A failed fetch
  // stays null, so later calls give the same error.
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  if (!mac) return Err_("SipHash is not available in this OpenSSL build.");
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  if (!ctx) return Err_("SipHash could not be started (out of memory).");
  const unsigned char key[16] = {};
  // The parameters hold pointers to these locals, which must live until EVP_MAC_init has read
  // them. All three are needed, since the library defaults to 16 bytes of output and to 2 and 4
  // rounds.
  std::size_t out_size = 8;
  unsigned int c_rounds = 1, d_rounds = 3;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &out_size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  unsigned char out[8] = {};
  std::size_t out_len = 0;
  // The chain stops at the first failing step, and the context is freed either way before `ok` is
  // looked at.
  bool ok = EVP_MAC_init(ctx, key, sizeof key, params) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(a.data()), a.size()) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(b.data()), b.size()) == 1 &&
            EVP_MAC_final(ctx, out, &out_len, sizeof out) == 1 && out_len == 8;
  EVP_MAC_CTX_free(ctx);
  if (!ok) return Err_("SipHash-1-3 is not supported by this OpenSSL build.");
  std::uint64_t v = 0;
  // Starts at the last byte, the highest: output 01 02 followed by six zeros gives 0x0201.
  for (int i = 7; i >= 0; --i) v = (v << 8) | out[i];  // little-endian output
  return v;
}

}  // namespace

// Works on characters, not bytes, so a symbol of several bytes becomes a single "_". A slash is
// replaced too, which keeps the result one path component: "a/b c.md" gives "a_b_c.md".
std::string clean_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char32_t c : utf8_decode(name)) {
    if (c == U'-' || c == U'_' || c == U'.' || is_unicode_alphanumeric(c)) append_utf8(out, c);
    else out.push_back('_');
  }
  return out;
}

// "a.tar.gz" gives "gz"; ".profile" and "a." give an empty text.
std::string_view file_name_extension(std::string_view name) {
  if (name == "..") return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

Result<std::uint64_t> knowledge_path_hash(std::string_view text) {
  return siphash13_zero_key(text, std::string_view("\xff", 1));
}

Result<std::string> knowledge_file_id(std::string_view category, std::string_view path) {
  std::uint64_t h = TRY(knowledge_path_hash(path));
  // 64 bits take at most 16 hex digits, plus the closing zero.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(h));
  return std::string(category) + "-" + hex;
}

}  // namespace tavrin
