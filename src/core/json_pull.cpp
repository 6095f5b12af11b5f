/*
 * Reads JSON text from front to back, without building a document unless a caller asks for one.
 * Callers request the value they expect next; read_object and read_array go through open and then
 * each_member, which checks the punctuation and hands control back to the caller's function at
 * each value. All methods share the cursor pos_, so the order of the calls must follow the order
 * of the text. A fault makes a method return false, and the first one is kept in what_ and
 * fault_pos_ for error(). After the outermost value finish() has to be called, or text behind it
 * goes unnoticed.
 */
#include "core/json_pull.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/text.h"

namespace tavrin {

JsonError JsonPull::error() const {
  std::string_view consumed = s_.substr(0, std::min(fault_pos_, s_.size()));
  std::size_t line = 1 + static_cast<std::size_t>(std::count(consumed.begin(), consumed.end(), '\n'));
  std::size_t nl = consumed.rfind('\n');
  std::size_t column = nl == std::string_view::npos ? consumed.size() : consumed.size() - nl - 1;
  return JsonError{what_, line, column};
}

// The first fault wins: callers further up may call this again while unwinding, and neither text
// nor position changes then. `what` must not be empty, because an empty what_ means that nothing
// failed.
bool JsonPull::fail(std::string what) {
  if (what_.empty()) {
    what_ = std::move(what);
    fault_pos_ = pos_;
  }
  return false;
}

bool JsonPull::fail_at_next(std::string what) {
  // Moving past the character first makes the reported column include it; at the end of the text
  // there is nothing to move past.
  if (!at_end()) ++pos_;
  return fail(std::move(what));
}

void JsonPull::skip_ws() {
  while (!at_end()) {
    char c = peek();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

bool JsonPull::finish() {
  skip_ws();
  if (!at_end()) return fail_at_next("trailing characters");
  return true;
}

// The value ahead is not of the asked type: read it whole, then say what it was.
bool JsonPull::wrong_type(std::string_view expected) {
  OJson value;
  // A syntax fault inside the value, or the end of the text, is recorded by read_value first and
  // so takes the place of the type fault.
  if (!read_value(value)) return false;
  return fail("invalid type: " + describe_json_value(value) + ", expected " + std::string(expected));
}

bool JsonPull::open(char bracket, std::string_view expected) {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a value");
  if (peek() != bracket) return wrong_type(expected);
  // The test comes before the increment: the bracket that raises depth_ to 513 still opens, the
  // next one is refused. The limit bounds the recursion of read_value and skip_value. After a
  // success the caller must lower depth_ again, as read_object and read_array do.
  if (depth_ > kMaxDepth) return fail("recursion limit exceeded");
  ++pos_;
  ++depth_;
  return true;
}

// Starts just behind the opening bracket and, on success, ends just behind `close`. `member` must
// consume exactly one value; for arrays it gets an empty key. Keys are added to seen_ from
// seen_base on, and read_object cuts them off afterwards.
bool JsonPull::each_member(char close, std::size_t seen_base, const std::function<bool(std::string_view)>& member) {
  const bool object = close == '}';
  const char* eof = object ? "EOF while parsing an object" : "EOF while parsing a list";
  skip_ws();
  if (at_end()) return fail(eof);
  if (peek() == close) {
    ++pos_;
    return true;
  }
  for (;;) {
    std::string_view key;
    if (object) {
      if (at_end()) return fail(eof);
      if (peek() != '"') return fail_at_next("key must be a string");
      if (!read_key(key, seen_base)) return false;
      skip_ws();
      if (at_end()) return fail(eof);
      // The character is consumed before it is judged, so the fault position lies behind it, as
      // with fail_at_next.
      if (s_[pos_++] != ':') return fail("expected `:`");
    }
    if (!member(key)) return false;
    skip_ws();
    if (at_end()) return fail(eof);
    char c = s_[pos_++];
    if (c == close) return true;
    if (c != ',') return fail(object ? "expected `,` or `}`" : "expected `,` or `]`");
    skip_ws();
    // Without this test `[1,]` would reach `member` at the bracket and be reported as a missing
    // value.
    if (!at_end() && peek() == close) return fail_at_next("trailing comma");
  }
}

// Lexes the key without decoding, which lets it stay a view into the text. For `"ab"` starting at
// 10, pos_ ends at 14 and the key is the 14 - 10 - 2 = 2 characters from 11. Only a key with a
// backslash is lexed a second time, into storage of its own.
bool JsonPull::read_key(std::string_view& key, std::size_t seen_base) {
  std::size_t start = pos_;
  if (!lex_string(nullptr)) return false;
  key = s_.substr(start + 1, pos_ - start - 2);
  if (key.find('\\') != std::string_view::npos) {
    pos_ = start;
    // seen_ keeps views of these strings, so they must not move when more are added; a deque
    // guarantees that, while a growing vector would leave the views dangling.
    escaped_keys_.emplace_back();
    if (!lex_string(&escaped_keys_.back())) return false;
    key = escaped_keys_.back();
  }
  if (std::find(seen_.begin() + static_cast<std::ptrdiff_t>(seen_base), seen_.end(), key) != seen_.end())
    return fail("duplicate key `" + std::string(key) + "`");
  seen_.push_back(key);
  return true;
}

bool JsonPull::lex_hex4(unsigned& v) {
  v = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail("EOF while parsing a string");
    char c = s_[pos_++];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= unsigned(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v |= unsigned(c - 'A' + 10);
    else
      return fail("invalid escape");
  }
  return true;
}

// A string token at pos_ (the opening quote); its decoded text goes to `out` when given.
// Escapes always decode to valid UTF-8, so checking the raw runs between them checks the
// whole text; a fault is reported after the closing quote.
bool JsonPull::lex_string(std::string* out) {
  ++pos_;
  if (out) out->clear();
  bool valid = true;
  for (;;) {
    std::size_t run = pos_;
    while (pos_ < s_.size()) {
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    // A run ends only at an ASCII byte or the end of the text, so no multi-byte character is split
    // between two checks. After a bad run lexing goes on, and a broken escape further along is
    // reported instead.
    if (check_utf8_ && valid) valid = is_valid_utf8(s_.substr(run, pos_ - run));
    if (out) out->append(s_.data() + run, pos_ - run);
    if (at_end()) return fail("EOF while parsing a string");
    auto c = static_cast<unsigned char>(s_[pos_++]);
    if (c == '"') return valid || fail("invalid unicode code point");
    if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
    if (at_end()) return fail("EOF while parsing a string");
    char e = s_[pos_++];
    char plain = 0;
    switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        break;
      default:
        return fail("invalid escape");
    }
    if (plain) {
      if (out) out->push_back(plain);
      continue;
    }
    unsigned cp = 0;
    if (!lex_hex4(cp)) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (pos_ + 1 >= s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u')
        return fail("lone leading surrogate in hex escape");
      pos_ += 2;
      unsigned lo = 0;
      if (!lex_hex4(lo)) return false;
      if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return fail("lone trailing surrogate in hex escape");
    }
    if (out) append_utf8(*out, static_cast<char32_t>(cp));
  }
}

// Looks no further than the word itself: in `nullx` the `x` is left for whoever reads next, such
// as each_member or finish().
bool JsonPull::lex_literal(std::string_view word) {
  for (char w : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (s_[pos_++] != w) return fail("expected ident");
  }
  return true;
}

// A number token; an integer that fits 64 bits comes back as sign and magnitude.
bool JsonPull::lex_number(Number& n) {
  auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
  n = Number{pos_, true, false, 0};
  bool overflow = false;
  if (peek() == '-') {
    n.negative = true;
    ++pos_;
  }
  if (at_end()) return fail("EOF while parsing a value");
  if (peek() == '0') {
    ++pos_;
    // A leading zero must stand alone, so `01` is refused while `0`, `0.5` and `0e1` pass.
    if (digit()) return fail_at_next("invalid number");
  } else if (digit()) {
    while (digit()) {
      auto d = static_cast<std::uint64_t>(peek() - '0');
      // Tests before multiplying, since unsigned arithmetic would wrap silently. With
      // 1844674407370955161 read so far, a 5 still fits and gives UINT64_MAX, but a 6 sets the
      // flag. From then on the magnitude is meaningless.
      if (n.magnitude > (UINT64_MAX - d) / 10) overflow = true;
      n.magnitude = n.magnitude * 10 + d;
      ++pos_;
    }
  } else {
    return fail_at_next("invalid number");
  }
  if (!at_end() && peek() == '.') {
    n.is_integer = false;
    ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    if (!digit()) return fail_at_next("invalid number");
    while (digit()) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    n.is_integer = false;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    if (!digit()) return fail_at_next("invalid number");
    while (digit()) ++pos_;
  }
  if (n.negative && n.magnitude > static_cast<std::uint64_t>(INT64_MAX) + 1) overflow = true;
  if (n.is_integer && !overflow) return true;
  n.is_integer = false;
  // strtod needs a terminated string, which a view does not promise. A value too large for a
  // double, such as `1e400`, comes back infinite and is refused; one too small passes.
  std::string text(s_.substr(n.start, pos_ - n.start));
  if (!std::isfinite(std::strtod(text.c_str(), nullptr))) return fail("number out of range");
  return true;
}

// Applies the same syntax rules as read_value, including the refusal of duplicate keys, because it
// goes through the same object and array readers.
bool JsonPull::skip_value() {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a value");
  if (depth_ > kMaxDepth) return fail("recursion limit exceeded");
  switch (peek()) {
    case 'n':
      return lex_literal("null");
    case 't':
      return lex_literal("true");
    case 'f':
      return lex_literal("false");
    case '"':
      return lex_string(nullptr);
    case '[':
      return read_array([&] { return skip_value(); });
    case '{':
      return read_object("a map", [&](std::string_view) { return skip_value(); });
    default:
      break;
  }
  if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
    Number n;
    return lex_number(n);
  }
  return fail_at_next("expected value");
}

// Must run before pos_ moves on from lex_number, because the token is taken as the text from
// n.start to pos_.
OJson JsonPull::number_value(const Number& n) const {
  if (!n.is_integer) return std::strtod(std::string(s_.substr(n.start, pos_ - n.start)).c_str(), nullptr);
  if (!n.negative) return n.magnitude;
  // 2^63 has no positive int64 counterpart to negate, so the lowest value is returned directly.
  if (n.magnitude > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MIN;
  return -static_cast<std::int64_t>(n.magnitude);
}

// On failure `out` may hold a partly filled array or object.
bool JsonPull::read_value(OJson& out) {
  skip_ws();
  if (at_end()) return fail("EOF while parsing a value");
  if (depth_ > kMaxDepth) return fail("recursion limit exceeded");
  switch (peek()) {
    case 'n':
      // The comma expression turns the assignment into true; a misspelt word leaves `out` alone.
      return lex_literal("null") && (out = nullptr, true);
    case 't':
      return lex_literal("true") && (out = true, true);
    case 'f':
      return lex_literal("false") && (out = false, true);
    case '"': {
      std::string text;
      if (!lex_string(&text)) return false;
      out = std::move(text);
      return true;
    }
    case '[':
      out = OJson::array();
      return read_array([&] {
        OJson item;
        if (!read_value(item)) return false;
        out.push_back(std::move(item));
        return true;
      });
    case '{':
      out = OJson::object();
      return read_object("a map", [&](std::string_view key) {
        std::string name(key);
        OJson value;
        if (!read_value(value)) return false;
        out[name] = std::move(value);
        return true;
      });
    default:
      break;
  }
  if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
    Number n;
    if (!lex_number(n)) return false;
    out = number_value(n);
    return true;
  }
  return fail_at_next("expected value");
}

// False means either that another value follows or that the word was misspelt; failed() tells the
// two apart. White space is skipped in both cases.
bool JsonPull::take_null() {
  skip_ws();
  if (at_end() || peek() != 'n') return false;
  return lex_literal("null");
}

bool JsonPull::read_string(std::string& out) {
  skip_ws();
  if (at_end() || peek() != '"') return wrong_type("a string");
  return lex_string(&out);
}

bool JsonPull::read_bool(bool& out) {
  skip_ws();
  if (!at_end() && peek() == 't') return lex_literal("true") && (out = true);
  // The assignment yields false, so it is negated to report success.
  if (!at_end() && peek() == 'f') return lex_literal("false") && !(out = false);
  return wrong_type("a boolean");
}

bool JsonPull::read_number(Number& n, std::string_view expected) {
  skip_ws();
  if (at_end() || (peek() != '-' && (peek() < '0' || peek() > '9'))) return wrong_type(expected);
  return lex_number(n);
}

// A fraction is the wrong type for an integer field; an integer out of its range the
// wrong value.
bool JsonPull::number_fault(const Number& n, std::string_view expected) {
  // With a maximum of 255, `300` is an invalid value and `1.5` an invalid type. An integer too
  // wide for 64 bits is no longer marked as one, so it is also reported as an invalid type.
  std::string found = describe_json_value(number_value(n));
  return fail((n.is_integer ? "invalid value: " : "invalid type: ") + found + ", expected " + std::string(expected));
}

// `out` is written only on success.
bool JsonPull::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expected) {
  Number n;
  if (!read_number(n, expected)) return false;
  // "-0" is the integer 0.
  if (n.is_integer && (!n.negative || n.magnitude == 0) && n.magnitude <= max) {
    out = n.magnitude;
    return true;
  }
  return number_fault(n, expected);
}

bool JsonPull::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view expected) {
  Number n;
  if (!read_number(n, expected)) return false;
  constexpr auto kMaxMagnitude = static_cast<std::uint64_t>(INT64_MAX);
  // Magnitudes up to 2^63 fit when negative, up to 2^63 - 1 when not.
  if (n.is_integer && n.magnitude <= kMaxMagnitude + (n.negative ? 1 : 0)) {
    std::int64_t v = !n.negative                   ? static_cast<std::int64_t>(n.magnitude)
                     : n.magnitude > kMaxMagnitude ? INT64_MIN
                                                   : -static_cast<std::int64_t>(n.magnitude);
    // The value fits 64 bits here, but the caller's range may be narrower.
    if (v >= min && v <= max) {
      out = v;
      return true;
    }
  }
  return number_fault(n, expected);
}

}  // namespace tavrin
