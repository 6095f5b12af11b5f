/*
 * Checks, decodes, cuts and splits UTF-8 held in byte strings. One strict sequence check decides
 * what is well formed: validation and decoding both advance by the length it returns, and lossy
 * decoding falls back on the maximal-subpart rule when that length is 0. Cutting by character
 * count goes through a UTF-32 copy and yields new strings, whereas trimming, dot splitting and the
 * byte-limited prefix return views into the caller's buffer, which must outlive them.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavrin {
namespace {

// Decodes one scalar value at s[i]; returns its length, or 0 for an invalid sequence.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
  // Payload bits of the lead byte, indexed by sequence length. For E2 82 AC the lead gives 2, then
  // (2 << 6) | 2 = 0x82, then (0x82 << 6) | 0x2C = 0x20AC.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::size_t len = utf8_sequence_length(s, i);
  // cp stays unwritten here, so callers must test the length before reading it.
  if (len == 0) return 0;
  cp = static_cast<unsigned char>(s[i]) & kLeadBits[len];
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

// Length of the maximal subpart at s[i], which starts no well-formed sequence: the
// longest prefix of a well-formed sequence there, or the one byte when there is none. One
// U+FFFD replaces it (Unicode's recommended practice, which ICU and WHATWG follow).
std::size_t invalid_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;  // no overlong form
    if (c == 0xED) hi = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;  // no overlong form
    if (c == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return 1;
  }
  // A second byte outside the lead's range cannot continue it, so the lead is replaced alone: E0
  // 80 fails the A0 minimum and gives 1.
  if (i + 1 >= s.size() || b(i + 1) < lo || b(i + 1) > hi) return 1;
  // The second byte has passed its narrower range; later ones need only be continuation bytes. E2
  // 82 followed by "A" stops at k = 2, so one U+FFFD covers both bytes.
  std::size_t k = 2;
  while (k < need && i + k < s.size() && (b(i + k) & 0xC0) == 0x80) ++k;
  return k;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::size_t utf8_invalid_length(std::string_view s, std::size_t i) { return invalid_len(s, i); }

std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  auto cont = [&](std::size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // Read without a bounds check, so i must be below s.size(). Later bytes go through cont, which
  // makes a sequence cut off by the end of the text return 0.
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  // C0 and C1 fall through to the final 0: they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

bool is_valid_utf8(std::string_view s) {
  // The top bit of each byte in a word; when none is set, all eight bytes are ASCII, whatever the
  // byte order.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  for (std::size_t i = 0; i < s.size();) {
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      // Copied rather than read through a cast pointer, because i can stand at an unaligned
      // address.
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    std::size_t n = utf8_sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  // Each branch puts the high bits in the lead byte and six bits in each byte after it: U+00E9
  // gives C0 | 3 = C3, then 80 | 29 = A9.
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u32string utf8_decode(std::string_view s) {
  std::u32string out;
  // Enough for any input, since each step consumes at least one byte and adds one value.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = decode_one(s, i, cp);
    if (n == 0) {
      out.push_back(0xFFFD);
      // At least 1, so the loop moves on even through bytes that decode to nothing.
      i += invalid_len(s, i);
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

std::string utf8_encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

std::string utf8_lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  return utf8_encode(utf8_decode(s));
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    std::size_t n = decode_one(s, i, cp);
    // An invalid sequence ends the trim, and testing n first keeps the unset cp from being read.
    if (n == 0 || !is_unicode_space(cp)) break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    // Steps back over at most three continuation bytes to reach a possible lead byte.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp;
    std::size_t n = decode_one(s, start, cp);
    // The decoded sequence must fill exactly the bytes stepped over. For a space followed by a
    // stray 80, start lands on the space and n is 1 against a span of 2, so nothing is trimmed.
    if (n != end - start || !is_unicode_space(cp)) break;
    end = start;
  }
  return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::size_t char_count(std::string_view s) { return utf8_decode(s).size(); }

std::string truncate_chars(std::string_view s, std::size_t max_chars) {
  std::u32string cps = utf8_decode(s);
  // Text that fits still goes through the lossy copy, so invalid bytes are replaced whether or not
  // anything is cut.
  if (cps.size() <= max_chars) return utf8_lossy(s);
  return utf8_encode(std::u32string_view(cps).substr(0, max_chars));
}

std::string last_chars(std::string_view s, std::size_t max_chars) {
  std::u32string cps = utf8_decode(s);
  if (cps.size() <= max_chars) return utf8_lossy(s);
  return utf8_encode(std::u32string_view(cps).substr(cps.size() - max_chars));
}

std::string_view utf8_prefix_bytes(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  // s[end] is the first byte left out; while it is a continuation byte, the cut would split a
  // character. For 61 C3 A9 and a limit of 2, end moves from 2 to 1 and only "a" remains.
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  // Bytes from 0x80 up pass unchanged, so the length and any UTF-8 sequences are kept.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c); });
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::vector<std::string> split_lines(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Only a "\r" right before a found "\n" is dropped: "a\r\nb\r" gives "a" and "b\r". Text
    // ending in "\n" yields a last empty line.
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    std::size_t dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return parts;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (from.empty()) return s;
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // Continues after the inserted text, so a replacement that contains the pattern is not matched
    // again: "a" to "aa" turns "aa" into "aaaa".
    pos += to.size();
  }
  return s;
}

}  // namespace tavrin
