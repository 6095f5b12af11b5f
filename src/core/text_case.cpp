#include "core/text_case.h"

#include <unicode/ustring.h>

#include <vector>

#include "core/text.h"

namespace tavrin {
namespace {

// ICU's full lower-casing in the root locale (language-neutral: U+0130 becomes "i" and a
// combining dot, a final capital sigma becomes the final form), over UTF-16. Needs no
// locale of the system, so it works the same where C.UTF-8 is not installed.
std::string icu_root_lower(const std::string& utf8) {
  UErrorCode err = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8WithSub(nullptr, 0, &len16, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  std::vector<UChar> text(static_cast<std::size_t>(len16) + 1);
  err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), len16 + 1, &len16, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &err);
  if (U_FAILURE(err)) return utf8;

  // Lower case can be longer (U+0130 takes two units); ask once more when it does not fit.
  std::vector<UChar> lower(text.size() + 8);
  err = U_ZERO_ERROR;
  int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), text.data(), len16, "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    lower.resize(static_cast<std::size_t>(lower_len) + 1);
    err = U_ZERO_ERROR;
    lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), text.data(), len16, "", &err);
  }
  if (U_FAILURE(err)) return utf8;

  int32_t out_len = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8(nullptr, 0, &out_len, lower.data(), lower_len, &err);
  std::string out(static_cast<std::size_t>(out_len), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), out_len, &out_len, lower.data(), lower_len, &err);  // no terminator needed
  return U_FAILURE(err) ? utf8 : out;
}

}  // namespace

bool is_ascii(std::string_view text) {
  unsigned char acc = 0;
  for (unsigned char c : text) acc |= c;
  return acc < 0x80;
}

std::string unicode_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  return icu_root_lower(utf8_lossy(text));
}

}  // namespace tavrin
