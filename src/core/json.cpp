/*
 * Reads JSON text into values, writes values and plain strings back as JSON, and describes a value
 * in words. Parsing goes through JsonPull, while the dump functions use the JSON library's own
 * writer. append_json_string is a separate, hand-written escaper for single strings that works
 * without building a JSON value. Both writing paths put U+FFFD in place of bytes that are not
 * UTF-8, so they give output for broken text instead of failing.
 */
#include "core/json.h"

#include <cstdint>
#include <cstring>

#include "core/json_pull.h"
#include "core/text.h"

namespace tavrin {

std::string JsonError::to_string() const {
  return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

template <class J>
std::string dump_with(const J& value, int indent) {
  // Without the replace handler, dump throws on a string that is not valid UTF-8. An indent of -1
  // puts everything on one line.
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace

Result<OJson, JsonError> parse_json_strict(std::string_view text) {
  JsonPull in(text, JsonPull::Utf8::Check);
  OJson value;
  if (!in.read_value(value) || !in.finish()) return Err{in.error()};
  return value;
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
    // The XOR turns a matching byte into 0, and subtracting 1 then sets its top bit. A borrow can
    // mark a higher byte too, but only above a real match, so the test against zero stays right.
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
  // run marks the first byte not yet copied to out; clean bytes only move i, and a whole stretch
  // is appended at the next escape or at the end.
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
      // len may cover several bad bytes, which together become one replacement character.
      len = utf8_invalid_length(s, i);
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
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
    case OJson::value_t::null:
      return "null";
    case OJson::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case OJson::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case OJson::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case OJson::value_t::number_float:
      return "floating point `" + dump_compact(value) + "`";
    case OJson::value_t::string:
      // Dumping adds the quotes and escapes line breaks, so the description stays on one line.
      return "string " + dump_compact(value);
    case OJson::value_t::array:
      return "sequence";
    case OJson::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace tavrin
