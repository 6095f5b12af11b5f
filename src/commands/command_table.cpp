/*
 * Reads command arguments out of JSON with type and range checks, keeps the named commands, and
 * runs one body. A body asks Args for a key; find() locates it, a reader converts it, and a
 * failure is wrapped by refusal() with the key and the command. The optional forms treat a missing
 * key and null alike, as an empty value. run_command() gives the body a reader over the call's
 * arguments and turns a standard exception into an error text.
 */
#include "commands/command_table.h"

#include <exception>
#include <limits>

namespace tavrin {
namespace {

std::string invalid_type(const OJson& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const OJson& v, std::string_view expected) {
  return "invalid value: " + describe_json_value(v) + ", expected " + std::string(expected);
}

// Reads an integer within [lo, hi]; fractions, strings and out-of-range values refused.
template <class T>
Result<T> read_integer(const OJson& v, std::string_view expected) {
  // The JSON library stores a parsed non-negative integer as unsigned, so most indexes and sizes
  // take this branch. Read as u32, 4294967296 exceeds the maximum 4294967295 and is refused as an
  // invalid value.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return Err{invalid_value(v, expected)};
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0) return Err{invalid_value(v, expected)};
      // A number built in code from a signed integer can be positive and still arrive here, so the
      // upper bound is checked in this branch as well.
      if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return Err{invalid_value(v, expected)};
    } else {
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
        return Err{invalid_value(v, expected)};
    }
    return static_cast<T>(i);
  }
  // Even 3.0 ends here, because the library keeps it as a floating-point number.
  return Err{invalid_type(v, expected)};
}

}  // namespace

const OJson* Args::find(std::string_view key) const {
  // Arguments that are not an object have no keys: required reads report a missing key, optional
  // ones come back empty.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(std::string(key));
  return it == args_.end() ? nullptr : &*it;
}

std::string Args::refusal(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

Result<const OJson*> Args::required(std::string_view key) const {
  const OJson* v = find(key);
  // Only absence is caught here. A null value goes on to the reader, and text(), for example, then
  // refuses it as an invalid type.
  if (!v) return Err{refusal(key, "command " + command_ + " missing required key " + std::string(key))};
  return v;
}

// Expands to a whole function body, returns included, so nothing may follow it in the function.
// The pointer v leads into the caller's JSON; the reader copies the value out.
#define TAVRIN_ARG_REQUIRED(KEY, READ)       \
  const OJson* v = TRY(required(KEY));       \
  auto r = READ(*v);                         \
  if (!r.ok()) return Err{refusal(KEY, r.error())}; \
  return std::move(r).take();

#define TAVRIN_ARG_OPTIONAL(KEY, READ)                  \
  const OJson* v = find(KEY);                           \
  if (!v || v->is_null()) return std::nullopt;          \
  auto r = READ(*v);                                    \
  if (!r.ok()) return Err{refusal(KEY, r.error())};     \
  return std::optional(std::move(r).take());

namespace {
Result<std::string> read_text(const OJson& v) {
  if (!v.is_string()) return Err{invalid_type(v, "a string")};
  return v.get<std::string>();
}
Result<bool> read_bool(const OJson& v) {
  if (!v.is_boolean()) return Err{invalid_type(v, "a boolean")};
  return v.get<bool>();
}
Result<std::uint32_t> read_u32(const OJson& v) { return read_integer<std::uint32_t>(v, "u32"); }
Result<std::int32_t> read_i32(const OJson& v) { return read_integer<std::int32_t>(v, "i32"); }
Result<std::uint64_t> read_u64(const OJson& v) { return read_integer<std::uint64_t>(v, "u64"); }
Result<std::vector<std::string>> read_text_list(const OJson& v) {
  if (!v.is_array()) return Err{invalid_type(v, "a sequence")};
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    // One wrong item refuses the whole list, while an empty array is accepted as an empty list.
    if (!item.is_string()) return Err{invalid_type(item, "a string")};
    out.push_back(item.get<std::string>());
  }
  return out;
}
}  // namespace

Result<std::string> Args::text(std::string_view key) const { TAVRIN_ARG_REQUIRED(key, read_text) }
Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
  TAVRIN_ARG_OPTIONAL(key, read_text)
}
Result<bool> Args::boolean(std::string_view key) const { TAVRIN_ARG_REQUIRED(key, read_bool) }
Result<std::optional<bool>> Args::opt_bool(std::string_view key) const { TAVRIN_ARG_OPTIONAL(key, read_bool) }
Result<std::uint32_t> Args::u32(std::string_view key) const { TAVRIN_ARG_REQUIRED(key, read_u32) }
Result<std::optional<std::uint32_t>> Args::opt_u32(std::string_view key) const {
  TAVRIN_ARG_OPTIONAL(key, read_u32)
}
Result<std::int32_t> Args::i32(std::string_view key) const { TAVRIN_ARG_REQUIRED(key, read_i32) }
Result<std::uint64_t> Args::u64(std::string_view key) const { TAVRIN_ARG_REQUIRED(key, read_u64) }
Result<std::optional<std::uint64_t>> Args::opt_u64(std::string_view key) const {
  TAVRIN_ARG_OPTIONAL(key, read_u64)
}
Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
  TAVRIN_ARG_REQUIRED(key, read_text_list)
}

#undef TAVRIN_ARG_REQUIRED
#undef TAVRIN_ARG_OPTIONAL

void CommandTable::add(std::string name, Lane lane, CommandBody body) {
  // Must come before the push: the current size is the position the new entry will get, and the
  // next line moves the name away. If a name is added twice, find() gives the later entry and
  // names() lists both.
  index_[name] = specs_.size();
  specs_.push_back(CommandSpec{std::move(name), lane, std::move(body)});
}

// The pointer holds only until the next add(), which may move the vector's storage. CommandRunner
// keeps such pointers in its jobs, so the table has to be complete before calls arrive.
const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &specs_[it->second];
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& s : specs_) out.push_back(s.name);
  return out;
}

std::string command_not_found(std::string_view name) { return "command " + std::string(name) + " not found"; }

CommandOutcome run_command(const CommandSpec& spec, App& app, const OJson& args) {
  // The reader refers to the JSON without copying it, so a body must not keep the reader beyond
  // its own return.
  Args reader(args, spec.name);
  try {
    return spec.body(app, reader);
  } catch (const std::exception& e) {
    // A body is written not to throw; should one do so anyway, the page still gets one answer.
    return Err{into_invoke_err(internal_error("The command failed unexpectedly.", std::string(e.what())))};
  }
}

}  // namespace tavrin
