/*
 * Turns an RFC 3339 text into an OffsetDateTime and prints one in the form the update check
 * reports. The parser moves a single position through the text from left to right; a helper
 * advances it only when it succeeds, and the first mismatch ends the parse with one error that
 * quotes the whole input. The formatter checks nothing itself and counts on fields in the ranges
 * the parser enforces.
 */
#include "update/release_date.h"

#include <cstdio>

namespace tavrin {
namespace {

// Reads exactly `n` digits at `pos`, advancing it; -1 when they are not all digits.
int digits(std::string_view s, std::size_t& pos, std::size_t n) {
  if (pos + n > s.size()) return -1;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  pos += n;
  return v;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// `month` must already be 1 to 12, as it indexes the table. 2000 is a leap year and 1900 is not.
int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

Result<OffsetDateTime> parse_rfc3339(std::string_view s) {
  const std::string bad = "the publication date \"" + std::string(s) + "\" is not an RFC 3339 date-time";
  OffsetDateTime t;
  std::size_t p = 0;
  t.year = digits(s, p, 4);
  // The short-circuit order matters: the month is known to be in range before days_in_month() uses
  // it.
  if (t.year < 0 || !expect(s, p, '-') || (t.month = digits(s, p, 2)) < 1 || t.month > 12 || !expect(s, p, '-') ||
      (t.day = digits(s, p, 2)) < 1 || t.day > days_in_month(t.year, t.month))
    return Err{bad};
  if (p >= s.size() || (s[p] != 'T' && s[p] != 't' && s[p] != ' ')) return Err{bad};
  ++p;
  if ((t.hour = digits(s, p, 2)) < 0 || t.hour > 23 || !expect(s, p, ':') || (t.minute = digits(s, p, 2)) < 0 ||
      t.minute > 59 || !expect(s, p, ':') || (t.second = digits(s, p, 2)) < 0 || t.second > 59)
    return Err{bad};
  if (p < s.size() && s[p] == '.') {
    ++p;
    std::size_t start = p;
    // The first fraction digit is worth 100000000 ns, so ".25" adds 200000000 and 50000000. After
    // nine digits the scale is 0, and further digits are read without adding anything.
    std::uint32_t scale = 100000000;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      t.nanosecond += static_cast<std::uint32_t>(s[p] - '0') * scale;
      scale /= 10;
      ++p;
    }
    if (p == start) return Err{bad};
  }
  if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
    ++p;
  } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
    int sign = s[p] == '-' ? -1 : 1;
    ++p;
    int oh = digits(s, p, 2);
    if (oh < 0 || oh > 23 || !expect(s, p, ':')) return Err{bad};
    int om = digits(s, p, 2);
    if (om < 0 || om > 59) return Err{bad};
    // "-05:30" becomes -(5 * 60 + 30) = -330.
    t.offset_minutes = sign * (oh * 60 + om);
  } else {
    return Err{bad};
  }
  if (p != s.size()) return Err{bad};
  return t;
}

std::string format_release_date(const OffsetDateTime& t) {
  char fraction[16];
  // Padding to nine digits keeps leading zeros: 5000000 ns prints as "005000000" and is then
  // trimmed to "005".
  std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(t.nanosecond));
  std::string frac(fraction);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  // The sign is printed on its own, because dividing a negative offset would put a minus on both
  // hours and minutes.
  int off = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:00", t.year, t.month, t.day, t.hour,
                t.minute, t.second, frac.c_str(), t.offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
  return buf;
}

}  // namespace tavrin
