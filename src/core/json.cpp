#include "core/json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "core/text.h"

namespace tavrin {

std::string JsonError::to_string() const {
  return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

class StrictParser {
 public:
  explicit StrictParser(std::string_view s) : s_(s) {}

  Result<OJson, JsonError> parse_document() {
    skip_ws();
    OJson value;
    if (!parse_value(value, 0)) return Err{err_};
    skip_ws();
    if (pos_ < s_.size()) {
      advance();
      return fail_now("trailing characters");
    }
    return value;
  }

 private:
  static constexpr int kMaxDepth = 512;

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t col_ = 0;
  JsonError err_;

  bool at_end() const { return pos_ >= s_.size(); }
  char peek() const { return s_[pos_]; }
  char advance() {
    char c = s_[pos_++];
    if (c == '\n') {
      ++line_;
      col_ = 0;
    } else {
      ++col_;
    }
    return c;
  }
  bool fail(std::string what) {
    err_ = JsonError{std::move(what), line_, col_};
    return false;
  }
  Err<JsonError> fail_now(std::string what) {
    fail(std::move(what));
    return Err{err_};
  }
  void skip_ws() {
    while (!at_end()) {
      char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        advance();
      } else {
        break;
      }
    }
  }
  bool literal(std::string_view word, OJson value, OJson& out) {
    for (char w : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (advance() != w) return fail("expected ident");
    }
    out = std::move(value);
    return true;
  }

  bool parse_value(OJson& out, int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    char c = peek();
    switch (c) {
      case 'n': return literal("null", nullptr, out);
      case 't': return literal("true", true, out);
      case 'f': return literal("false", false, out);
      case '"': {
        std::string text;
        if (!parse_string(text)) return false;
        out = std::move(text);
        return true;
      }
      case '[': return parse_array(out, depth);
      case '{': return parse_object(out, depth);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        advance();
        return fail("expected value");
    }
  }

  bool parse_array(OJson& out, int depth) {
    advance();  // [
    out = OJson::array();
    skip_ws();
    if (at_end()) return fail("EOF while parsing a list");
    if (peek() == ']') {
      advance();
      return true;
    }
    for (;;) {
      OJson item;
      if (!parse_value(item, depth + 1)) return false;
      out.push_back(std::move(item));
      skip_ws();
      if (at_end()) return fail("EOF while parsing a list");
      char c = advance();
      if (c == ']') return true;
      if (c != ',') return fail("expected `,` or `]`");
      skip_ws();
      if (!at_end() && peek() == ']') {
        advance();
        return fail("trailing comma");
      }
    }
  }

  bool parse_object(OJson& out, int depth) {
    advance();  // {
    out = OJson::object();
    std::set<std::string> seen;
    skip_ws();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      advance();
      return true;
    }
    for (;;) {
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != '"') {
        advance();
        return fail("key must be a string");
      }
      std::string key;
      if (!parse_string(key)) return false;
      if (!seen.insert(key).second) return fail("duplicate key `" + key + "`");
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      if (advance() != ':') return fail("expected `:`");
      skip_ws();
      OJson value;
      if (!parse_value(value, depth + 1)) return false;
      out[key] = std::move(value);
      skip_ws();
      if (at_end()) return fail("EOF while parsing an object");
      char c = advance();
      if (c == '}') return true;
      if (c != ',') return fail("expected `,` or `}`");
      skip_ws();
      if (!at_end() && peek() == '}') {
        advance();
        return fail("trailing comma");
      }
    }
  }

  bool hex4(unsigned& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      char c = advance();
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else return fail("invalid escape");
    }
    return true;
  }

  bool parse_string(std::string& out) {
    advance();  // opening quote
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(advance());
      if (c == '"') break;
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (at_end()) return fail("EOF while parsing a string");
      char e = advance();
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
              advance();
              advance();
              unsigned lo = 0;
              if (!hex4(lo)) return false;
              if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone leading surrogate in hex escape");
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              return fail("lone leading surrogate in hex escape");
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("lone trailing surrogate in hex escape");
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default: return fail("invalid escape");
      }
    }
    if (!is_valid_utf8(out)) return fail("invalid unicode code point");
    return true;
  }

  bool parse_number(OJson& out) {
    std::size_t start = pos_;
    bool negative = false;
    bool is_float = false;
    if (peek() == '-') {
      negative = true;
      advance();
    }
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() == '0') {
      advance();
      if (!at_end() && peek() >= '0' && peek() <= '9') {
        advance();
        return fail("invalid number");
      }
    } else if (peek() >= '1' && peek() <= '9') {
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    } else {
      advance();
      return fail("invalid number");
    }
    if (!at_end() && peek() == '.') {
      is_float = true;
      advance();
      if (at_end()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        advance();
        return fail("invalid number");
      }
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      advance();
      if (!at_end() && (peek() == '+' || peek() == '-')) advance();
      if (at_end()) return fail("EOF while parsing a value");
      if (!(peek() >= '0' && peek() <= '9')) {
        advance();
        return fail("invalid number");
      }
      while (!at_end() && peek() >= '0' && peek() <= '9') advance();
    }
    std::string text(s_.substr(start, pos_ - start));
    errno = 0;
    if (!is_float) {
      char* end = nullptr;
      if (negative) {
        long long v = std::strtoll(text.c_str(), &end, 10);
        if (errno != ERANGE) {
          out = static_cast<std::int64_t>(v);
          return true;
        }
      } else {
        unsigned long long v = std::strtoull(text.c_str(), &end, 10);
        if (errno != ERANGE) {
          out = static_cast<std::uint64_t>(v);
          return true;
        }
      }
      errno = 0;
    }
    double d = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(d)) return fail("number out of range");
    out = d;
    return true;
  }
};

template <class J>
std::string dump_with(const J& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

Result<OJson, JsonError> parse_json_strict(std::string_view text) {
  return StrictParser(text).parse_document();
}

std::string dump_compact(const OJson& value) { return dump_with(value, -1); }
std::string dump_compact(const Json& value) { return dump_with(value, -1); }
std::string dump_pretty(const OJson& value) { return dump_with(value, 2); }
std::string dump_pretty(const Json& value) { return dump_with(value, 2); }

namespace {

// True when none of the eight bytes needs an escape or is above 0x7F.
bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  auto has_byte = [&](unsigned char c) {
    std::uint64_t x = w ^ (k01 * c);
    return (x - k01) & ~x & k80;
  };
  std::uint64_t control = (w - k01 * 0x20) & ~w & k80;  // a byte below 0x20
  return ((w & k80) | control | has_byte('"') | has_byte('\\')) == 0;
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t run = 0, i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (plain_word(w)) {
        i += 8;
        continue;
      }
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 1;
    if (c >= 0x80) {
      if (std::size_t seq = utf8_sequence_length(s, i)) {
        i += seq;
        continue;
      }
      len = utf8_invalid_length(s, i);
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += "\xEF\xBF\xBD";  // bytes that start no UTF-8 character
        }
    }
    i += len;
    run = i;
  }
  out.append(s.data() + run, n - run);
  out += '"';
}

std::string json_quote(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

Json to_sorted(const OJson& value) { return Json(value); }

std::string describe_json_value(const OJson& value) {
  switch (value.type()) {
    case OJson::value_t::null: return "null";
    case OJson::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case OJson::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case OJson::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case OJson::value_t::number_float: return "floating point `" + dump_compact(value) + "`";
    case OJson::value_t::string: return "string " + dump_compact(value);
    case OJson::value_t::array: return "sequence";
    case OJson::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace tavrin
