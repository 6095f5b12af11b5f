#include "storage/chat_history_codec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace tavrin {
namespace {

// One step from a value to a value inside it.
struct PathStep {
  std::string key;
  std::size_t index = 0;
  bool is_index = false;
};

// What a reader refused and where: the path runs from the faulty value outwards while
// the readers unwind, so it is reversed before it is used.
struct Fault {
  std::string what;
  std::vector<PathStep> path;
};

template <class T>
using Decoded = Result<T, Fault>;

Err<Fault> fault(std::string what) { return Err{Fault{std::move(what), {}}}; }

std::string invalid_type(const OJson& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

template <class T>
Decoded<T> in_field(const std::string& key, Decoded<T> r) {
  if (!r.ok()) r.error().path.push_back(PathStep{key, 0, false});
  return r;
}

template <class T>
Decoded<T> in_element(std::size_t index, Decoded<T> r) {
  if (!r.ok()) r.error().path.push_back(PathStep{{}, index, true});
  return r;
}

Decoded<std::string> read_string(const OJson& v) {
  if (!v.is_string()) return fault(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Decoded<bool> read_bool(const OJson& v) {
  if (!v.is_boolean()) return fault(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

// An integer of type T: fractions and other types are the wrong type, numbers outside
// T's range (negatives for unsigned fields) the wrong value.
template <class T>
Decoded<T> read_integer(const OJson& v, std::string_view expected) {
  auto out_of_range = [&] {
    return fault("invalid value: " + describe_json_value(v) + ", expected " + std::string(expected));
  };
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return out_of_range();
    return static_cast<T>(u);
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (i < 0 || static_cast<std::uint64_t>(i) > std::numeric_limits<T>::max()) return out_of_range();
    } else {
      if (i < std::numeric_limits<T>::min() || i > std::numeric_limits<T>::max()) return out_of_range();
    }
    return static_cast<T>(i);
  }
  return fault(invalid_type(v, expected));
}

// An optional value: null reads as absent.
template <class T, class Read>
Decoded<std::optional<T>> read_optional(const OJson& v, Read&& read) {
  if (v.is_null()) return std::optional<T>();
  auto r = read(v);
  if (!r.ok()) return Err{std::move(r).error()};
  return std::optional<T>(std::move(r).take());
}

template <class T, class Read>
Decoded<std::vector<T>> read_sequence(const OJson& v, Read&& read) {
  if (!v.is_array()) return fault(invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  std::size_t index = 0;
  for (const auto& item : v) {
    out.push_back(TRY(in_element(index, read(item))));
    ++index;
  }
  return out;
}

Err<Fault> missing(std::string_view key) { return fault("missing field `" + std::string(key) + "`"); }

Decoded<StoredCommandResult> read_command_result(const OJson& v) {
  if (!v.is_object()) return fault(invalid_type(v, "struct StoredCommandResult"));
  StoredCommandResult r;
  bool has_success = false, has_stdout = false, has_stderr = false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const OJson& item = it.value();
    if (k == "success") {
      r.success = TRY(in_field(k, read_bool(item)));
      has_success = true;
    } else if (k == "stdout") {
      r.stdout_text = TRY(in_field(k, read_string(item)));
      has_stdout = true;
    } else if (k == "stderr") {
      r.stderr_text = TRY(in_field(k, read_string(item)));
      has_stderr = true;
    } else if (k == "status_code") {
      r.status_code = TRY(in_field(k, read_optional<std::int32_t>(item, [](const OJson& x) {
                                      return read_integer<std::int32_t>(x, "i32");
                                    })));
    } else if (k == "cwd") {
      r.cwd = TRY(in_field(k, read_optional<std::string>(item, read_string)));
    } else if (k == "state") {
      r.state = TRY(in_field(k, read_optional<std::string>(item, read_string)));
    } else if (k == "message") {
      r.message = TRY(in_field(k, read_optional<std::string>(item, read_string)));
    } else if (k == "duration_ms") {
      r.duration_ms = TRY(in_field(k, read_optional<std::uint64_t>(item, [](const OJson& x) {
                                      return read_integer<std::uint64_t>(x, "u64");
                                    })));
    }
  }
  if (!has_success) return missing("success");
  if (!has_stdout) return missing("stdout");
  if (!has_stderr) return missing("stderr");
  return r;
}

Decoded<StoredChatMessage> read_message(const OJson& v) {
  if (!v.is_object()) return fault(invalid_type(v, "struct StoredChatMessage"));
  StoredChatMessage m;
  bool has_role = false, has_text = false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const OJson& item = it.value();
    if (k == "role") {
      m.role = TRY(in_field(k, read_string(item)));
      has_role = true;
    } else if (k == "text") {
      m.text = TRY(in_field(k, read_string(item)));
      has_text = true;
    } else if (k == "command_executed") {
      m.command_executed = TRY(in_field(k, read_optional<std::string>(item, read_string)));
    } else if (k == "command_result") {
      m.command_result = TRY(in_field(k, read_optional<StoredCommandResult>(item, read_command_result)));
    }
  }
  if (!has_role) return missing("role");
  if (!has_text) return missing("text");
  return m;
}

Decoded<ChatSession> read_session(const OJson& v) {
  if (!v.is_object()) return fault(invalid_type(v, "struct ChatSession"));
  ChatSession c;
  bool has_id = false, has_title = false, has_created = false, has_updated = false, has_messages = false;
  auto read_time = [](const OJson& x) { return read_integer<std::uint64_t>(x, "u64"); };
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const OJson& item = it.value();
    if (k == "id") {
      c.id = TRY(in_field(k, read_string(item)));
      has_id = true;
    } else if (k == "title") {
      c.title = TRY(in_field(k, read_string(item)));
      has_title = true;
    } else if (k == "created_at") {
      c.created_at = TRY(in_field(k, read_time(item)));
      has_created = true;
    } else if (k == "updated_at") {
      c.updated_at = TRY(in_field(k, read_time(item)));
      has_updated = true;
    } else if (k == "messages") {
      c.messages = TRY(in_field(k, read_sequence<StoredChatMessage>(item, read_message)));
      has_messages = true;
    }
  }
  if (!has_id) return missing("id");
  if (!has_title) return missing("title");
  if (!has_created) return missing("created_at");
  if (!has_updated) return missing("updated_at");
  if (!has_messages) return missing("messages");
  return c;
}

Decoded<ChatStore> read_store(const OJson& v) {
  if (!v.is_object()) return fault(invalid_type(v, "struct ChatStore"));
  ChatStore s;
  bool has_version = false, has_sessions = false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const OJson& item = it.value();
    if (k == "version") {
      s.version = TRY(in_field(k, read_integer<std::uint32_t>(item, "u32")));
      has_version = true;
    } else if (k == "active_id") {
      s.active_id = TRY(in_field(k, read_optional<std::string>(item, read_string)));
    } else if (k == "sessions") {
      s.sessions = TRY(in_field(k, read_sequence<ChatSession>(item, read_session)));
      has_sessions = true;
    }
  }
  if (!has_version) return missing("version");
  if (!has_sessions) return missing("sessions");
  return s;
}

// ---- placing a fault in the text ------------------------------------------------------
// These scan text that the strict reader has already accepted, so they only skip.

std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  return i;
}

std::size_t skip_string(std::string_view s, std::size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return s.size();
}

// One past the end of the value that starts at i.
std::size_t skip_value(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  if (s[i] == '"') return skip_string(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        i = skip_string(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return s.size();
  }
  while (i < s.size() && !std::strchr(" \t\r\n,]}", s[i])) ++i;
  return i;
}

bool key_matches(std::string_view raw, const std::string& key) {
  if (raw.find('\\') == std::string_view::npos) return raw.substr(1, raw.size() - 2) == key;
  auto decoded = parse_json_strict(raw);
  return decoded.ok() && decoded.value().is_string() && decoded.value().get<std::string>() == key;
}

// Moves from the container that starts at i to the value of `step` inside it.
std::size_t enter(std::string_view s, std::size_t i, const PathStep& step) {
  bool object = s[i] == '{';
  i = skip_ws(s, i + 1);
  for (std::size_t n = 0; i < s.size() && s[i] != '}' && s[i] != ']'; ++n) {
    bool hit = step.is_index && n == step.index;
    if (object) {
      std::size_t key_end = skip_string(s, i);
      hit = !step.is_index && key_matches(s.substr(i, key_end - i), step.key);
      i = skip_ws(s, skip_ws(s, key_end) + 1);  // past the colon
    }
    if (hit) return i;
    i = skip_ws(s, skip_value(s, i));
    if (i < s.size() && s[i] == ',') i = skip_ws(s, i + 1);
  }
  return i;
}

// "at line L column C" of the last character of the value at `path` (for a missing
// field, the closing brace of its object), counted the way the strict reader counts.
JsonError place(std::string_view s, std::string what, const std::vector<PathStep>& outward) {
  std::size_t i = skip_ws(s, 0);
  for (auto step = outward.rbegin(); step != outward.rend() && i < s.size(); ++step) {
    if (s[i] != '{' && s[i] != '[') break;
    i = enter(s, i, *step);
  }
  std::size_t end = std::min(skip_value(s, i), s.size());
  std::size_t last = end == 0 ? 0 : end - 1;
  std::size_t line = 1 + static_cast<std::size_t>(std::count(s.begin(), s.begin() + last, '\n'));
  std::size_t nl = last == 0 ? std::string_view::npos : s.rfind('\n', last - 1);
  std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  return JsonError{std::move(what), line, last - line_start + 1};
}

template <class T>
void put_optional(OJson& o, const char* key, const std::optional<T>& v) {
  if (v) o[key] = *v;
}

}  // namespace

Result<ChatStore, std::string> parse_chat_store(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed.ok()) return Err{parsed.error().to_string()};
  auto store = read_store(parsed.value());
  if (!store.ok()) return Err{place(text, store.error().what, store.error().path).to_string()};
  return std::move(store).take();
}

Result<std::vector<StoredChatMessage>, std::string> decode_stored_messages(const OJson& value) {
  auto r = read_sequence<StoredChatMessage>(value, read_message);
  if (!r.ok()) return Err{std::move(r.error().what)};
  return std::move(r).take();
}

std::string chat_store_text(const ChatStore& store) { return dump_pretty(to_json(store)); }

OJson to_json(const StoredCommandResult& r) {
  OJson o = OJson::object();
  o["success"] = r.success;
  o["stdout"] = r.stdout_text;
  o["stderr"] = r.stderr_text;
  o["status_code"] = r.status_code ? OJson(*r.status_code) : OJson(nullptr);
  put_optional(o, "cwd", r.cwd);
  put_optional(o, "state", r.state);
  put_optional(o, "message", r.message);
  put_optional(o, "duration_ms", r.duration_ms);
  return o;
}

OJson to_json(const StoredChatMessage& m) {
  OJson o = OJson::object();
  o["role"] = m.role;
  o["text"] = m.text;
  put_optional(o, "command_executed", m.command_executed);
  if (m.command_result) o["command_result"] = to_json(*m.command_result);
  return o;
}

OJson to_json(const ChatSession& c) {
  OJson messages = OJson::array();
  for (const auto& m : c.messages) messages.push_back(to_json(m));
  OJson o = OJson::object();
  o["id"] = c.id;
  o["title"] = c.title;
  o["created_at"] = c.created_at;
  o["updated_at"] = c.updated_at;
  o["messages"] = std::move(messages);
  return o;
}

OJson to_json(const ChatStore& s) {
  OJson sessions = OJson::array();
  for (const auto& c : s.sessions) sessions.push_back(to_json(c));
  OJson o = OJson::object();
  o["version"] = s.version;
  o["active_id"] = s.active_id ? OJson(*s.active_id) : OJson(nullptr);
  o["sessions"] = std::move(sessions);
  return o;
}

OJson to_json(const ChatSessionSummary& s) {
  OJson o = OJson::object();
  o["id"] = s.id;
  o["title"] = s.title;
  o["updated_at"] = s.updated_at;
  o["preview"] = s.preview;
  return o;
}

OJson to_json(const ChatStoreState& s) {
  OJson sessions = OJson::array();
  for (const auto& c : s.sessions) sessions.push_back(to_json(c));
  OJson o = OJson::object();
  o["active_id"] = s.active_id ? OJson(*s.active_id) : OJson(nullptr);
  o["sessions"] = std::move(sessions);
  return o;
}

}  // namespace tavrin
