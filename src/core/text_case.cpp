#include "core/text_case.h"

#include <locale.h>
#include <wctype.h>

#include "core/text.h"

namespace tavrin {
namespace {

locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }();
  return loc;
}

bool is_cased_letter(char32_t c) {
  locale_t l = utf8_locale();
  return towlower_l(static_cast<wint_t>(c), l) != static_cast<wint_t>(c) ||
         towupper_l(static_cast<wint_t>(c), l) != static_cast<wint_t>(c);
}

}  // namespace

bool is_ascii(std::string_view text) {
  unsigned char acc = 0;
  for (unsigned char c : text) acc |= c;
  return acc < 0x80;
}

std::string unicode_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  std::u32string cps = utf8_decode(text);
  locale_t l = utf8_locale();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == 0x130) {  // capital I with dot above
      out += "i\xCC\x87";
      continue;
    }
    if (c == 0x3A3) {  // capital sigma: final form after a letter and before none
      bool after = i > 0 && is_cased_letter(cps[i - 1]);
      bool before = i + 1 < cps.size() && is_cased_letter(cps[i + 1]);
      append_utf8(out, after && !before ? U'\u03C2' : U'\u03C3');
      continue;
    }
    append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l)));
  }
  return out;
}

}  // namespace tavrin
