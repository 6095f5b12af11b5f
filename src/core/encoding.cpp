/*
 * Turns bytes into text and back for hex and two base64 alphabets. One encoder and one decoder do
 * the work for both base64 forms: the public functions choose the alphabet and deal with the
 * padding. Decoding returns nothing as soon as a character or length does not fit, so a caller
 * never gets a partly decoded string.
 */
#include "core/encoding.h"

namespace tavrin {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of one character of the standard or the URL-safe alphabet, or -1.
int base64_value(char c, bool url) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == (url ? '-' : '+')) return 62;
  if (c == (url ? '_' : '/')) return 63;
  return -1;
}

// Unpadded characters to bytes; nothing on a foreign character, an impossible length or
// left-over bits that the encoder writes as zero.
std::optional<std::string> base64_bits(std::string_view text, bool url) {
  // Four characters carry three bytes, and two or three left over carry one or two; a single one
  // holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = base64_value(c, url);
    if (v < 0) return std::nullopt;
    // No more than 12 bits are ever pending, so the mask drops only bits already written out and
    // keeps acc from growing.
    acc = (acc << 6 | static_cast<unsigned>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  // "QQ" gives 0x41 with four zero bits over; "QR" would give the same byte with 0001 over and is
  // refused, so no two texts decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// Three bytes to four characters of `alphabet`; the last group may be short, and then
// gets `pad` for every character it lacks (none when pad is 0).
std::string base64_with(std::string_view bytes, const char* alphabet, char pad) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += {alphabet[v >> 18], alphabet[v >> 12 & 63], alphabet[v >> 6 & 63], alphabet[v & 63]};
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // The missing bytes count as zero bits: the single byte 0x41 becomes 0x410000, giving the values
  // 16 and 16, so "QQ" and then two pad characters.
  unsigned v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
  out += {alphabet[v >> 18], alphabet[v >> 12 & 63]};
  if (rest == 2) out += alphabet[v >> 6 & 63];
  if (pad) out.append(3 - rest, pad);
  return out;
}

}  // namespace

std::string hex_lower(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

std::string base64_encode(std::string_view bytes) { return base64_with(bytes, kBase64, '='); }

std::string base64url_encode(std::string_view bytes) { return base64_with(bytes, kBase64Url, 0); }

std::optional<std::string> base64url_decode(std::string_view text) { return base64_bits(text, true); }

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // Two is the most padding a group can have. Of "Q===" only two are cut off, and base64_bits then
  // refuses the third as a foreign character.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  return base64_bits(text.substr(0, text.size() - pad), false);
}

}  // namespace tavrin
