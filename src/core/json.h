// JSON helpers over nlohmann-json. `OJson` keeps insertion order (records whose key order is
// declared); `Json` sorts keys (generic maps written "in ascending key order").
// parse_json_strict() is the one reader for files and arguments we must not misread: it
// rejects duplicate keys, invalid UTF-8 and trailing data and reports faults with line and
// column, in the form "<what> at line L column C" (it is the pull reader of json_pull.h
// asked for any value). Dumps never throw: invalid UTF-8 becomes U+FFFD, one for each
// maximal ill-formed subsequence, in the dumps and json_quote alike (utf8_invalid_length).
// All functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrin {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

struct JsonError {
  std::string what;  // e.g. "duplicate key `id`", "trailing characters", "expected value"
  std::size_t line = 0;
  std::size_t column = 0;
  std::string to_string() const;  // "<what> at line L column C"
};

// Parses one JSON value (white space around it allowed, nothing else).
Result<OJson, JsonError> parse_json_strict(std::string_view text);

// Compact and pretty (two-space indent, no trailing line feed) dumps, UTF-8 kept as is.
std::string dump_compact(const OJson& value);
std::string dump_compact(const Json& value);
std::string dump_pretty(const OJson& value);
std::string dump_pretty(const Json& value);

// One JSON string literal for `text`, quotes included (invalid UTF-8 replaced).
std::string json_quote(std::string_view text);
// Appends that literal to `out`: the escapes of the dumps (quotation mark, backslash,
// \b \f \n \r \t, other control characters as \u00XX), every other character as it
// is, plain ASCII copied eight bytes at a time.
void append_json_string(std::string& out, std::string_view text);

// The JSON value as a key-sorted document (every level).
Json to_sorted(const OJson& value);

// How a reader describes a value of the wrong type: `null`, "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_json_value(const OJson& value);

}  // namespace tavrin
