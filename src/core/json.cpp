#include "core/json.h"

#include "core/json_pull.h"

namespace tavrin {

std::string JsonError::to_string() const {
  return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

template <class J>
std::string dump_with(const J& value, int indent) {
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

std::string json_quote(std::string_view text) { return dump_compact(OJson(std::string(text))); }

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
