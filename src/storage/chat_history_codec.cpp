/*
 * Translates chats between JSON text and records, in both directions. Reading pulls values
 * straight from the text into the structs, with callbacks choosing the field by key and a check
 * for missing fields at the end of each object. Writing goes through Level, which lays out
 * brackets, commas and indentation. index_chat_store joins the two: it reads each chat, notes
 * where its bytes lie and compares them with what the writer would produce. The layout is
 * therefore part of the contract: changing key order or spacing makes chats already stored count
 * as non-canonical. The to_json functions build document values separately and must be kept in
 * step by hand.
 */
#include "storage/chat_history_codec.h"

#include <cstdint>
#include <limits>

#include "core/json_pull.h"
#include "core/text.h"

namespace tavrin {
namespace {

// ---- reading ---------------------------------------------------------------------------

template <class T, class Read>
bool read_optional(JsonPull& in, std::optional<T>& out, Read&& read) {
  out.reset();
  if (in.take_null()) return true;
  // take_null returns false both for a value that is not null and for a reader that has failed, so
  // the two are told apart before going on.
  if (in.failed()) return false;
  // Read into a local, so `out` stays empty when the read fails.
  T value{};
  if (!read(value)) return false;
  out = std::move(value);
  return true;
}

bool read_text(JsonPull& in, std::string& out) { return in.read_string(out); }

bool read_u64(JsonPull& in, std::uint64_t& out) {
  return in.read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "u64");
}

bool read_opt_text(JsonPull& in, std::optional<std::string>& out) {
  return read_optional(in, out, [&](std::string& v) { return in.read_string(v); });
}

// The fields a record must have, checked once its object has been read.
struct Required {
  JsonPull& in;
  bool ok;
  bool need(bool seen, const char* key) {
    // `ok` starts as the outcome of the object read. After a failure there, fail() is not called,
    // so the first error is kept; otherwise the first key found missing is reported, as an empty
    // message object gives "missing field `role`".
    if (ok && !seen) ok = in.fail("missing field `" + std::string(key) + "`");
    return ok;
  }
};

bool read_command_result(JsonPull& in, StoredCommandResult& r) {
  bool success = false, out = false, err = false;
  bool ok = in.read_object("struct StoredCommandResult", [&](std::string_view k) {
    // The comma operator marks the key as seen and then returns the outcome of the read. The mark
    // says only that the key appeared; a bad value is reported by the read itself.
    if (k == "success") return success = true, in.read_bool(r.success);
    if (k == "stdout") return out = true, read_text(in, r.stdout_text);
    if (k == "stderr") return err = true, read_text(in, r.stderr_text);
    if (k == "status_code") {
      return read_optional(in, r.status_code, [&](std::int32_t& v) {
        // The limits passed are those of the 32-bit field the value is narrowed to. `wide` starts
        // at 0, so the cast has a defined value even when the read fails.
        std::int64_t wide = 0;
        bool read = in.read_signed(wide, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max(), "i32");
        v = static_cast<std::int32_t>(wide);
        return read;
      });
    }
    if (k == "cwd") return read_opt_text(in, r.cwd);
    if (k == "state") return read_opt_text(in, r.state);
    if (k == "message") return read_opt_text(in, r.message);
    if (k == "duration_ms") return read_optional(in, r.duration_ms, [&](std::uint64_t& v) { return read_u64(in, v); });
    // Unknown keys are skipped, not refused. They have no place in the record, so writing the
    // record out again drops them.
    return in.skip_value();
  });
  Required req{in, ok};
  // Only these three are required. An absent status_code reads as none, although the writer puts
  // it out as null.
  return req.need(success, "success") && req.need(out, "stdout") && req.need(err, "stderr");
}

bool read_message(JsonPull& in, StoredChatMessage& m) {
  bool role = false, text = false;
  bool ok = in.read_object("struct StoredChatMessage", [&](std::string_view k) {
    if (k == "role") return role = true, read_text(in, m.role);
    if (k == "text") return text = true, read_text(in, m.text);
    if (k == "command_executed") return read_opt_text(in, m.command_executed);
    if (k == "command_result") {
      return read_optional(in, m.command_result, [&](StoredCommandResult& r) { return read_command_result(in, r); });
    }
    return in.skip_value();
  });
  Required req{in, ok};
  return req.need(role, "role") && req.need(text, "text");
}

bool read_messages(JsonPull& in, std::vector<StoredChatMessage>& out) {
  // Starts from nothing, whatever the vector held before.
  out.clear();
  return in.read_array([&] {
    // The element is added first and filled in place, so after a failure the last one may be half
    // read; callers drop the whole result then.
    out.emplace_back();
    return read_message(in, out.back());
  });
}

bool read_session(JsonPull& in, ChatSession& c) {
  bool id = false, title = false, created = false, updated = false, messages = false;
  bool ok = in.read_object("struct ChatSession", [&](std::string_view k) {
    if (k == "id") return id = true, read_text(in, c.id);
    if (k == "title") return title = true, read_text(in, c.title);
    if (k == "created_at") return created = true, read_u64(in, c.created_at);
    if (k == "updated_at") return updated = true, read_u64(in, c.updated_at);
    if (k == "messages") return messages = true, read_messages(in, c.messages);
    return in.skip_value();
  });
  Required req{in, ok};
  return req.need(id, "id") && req.need(title, "title") && req.need(created, "created_at") &&
         req.need(updated, "updated_at") && req.need(messages, "messages");
}

// The store's own fields; each element of "sessions" is read by `session()`.
template <class Session>
bool read_store_fields(JsonPull& in, std::uint32_t& version_out, std::optional<std::string>& active_id,
                       Session&& session) {
  bool version = false, sessions = false;
  bool ok = in.read_object("struct ChatStore", [&](std::string_view k) {
    if (k == "version") {
      std::uint64_t v = 0;
      bool read = in.read_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
      version_out = static_cast<std::uint32_t>(v);
      return version = true, read;
    }
    if (k == "active_id") return read_opt_text(in, active_id);
    if (k == "sessions") {
      sessions = true;
      return in.read_array(session);
    }
    return in.skip_value();
  });
  Required req{in, ok};
  // active_id is not required: a store without the key reads like one where it is null.
  return req.need(version, "version") && req.need(sessions, "sessions");
}

bool read_store(JsonPull& in, ChatStore& s) {
  return read_store_fields(in, s.version, s.active_id, [&] {
    s.sessions.emplace_back();
    return read_session(in, s.sessions.back());
  });
}

// ---- writing ---------------------------------------------------------------------------
// The file is written straight from the records: the store can hold megabytes, and a
// document tree of it would cost more than the write itself.

void put_quoted(std::string& out, std::string_view s) { append_json_string(out, s); }

// Pretty-printing of one object or array level: "{", members one a line indented two
// spaces deeper than the level, the closing bracket on its own line; "[]" when empty.
class Level {
 public:
  Level(std::string& out, int depth, char open) : out_(out), depth_(depth), open_(open) {}
  // Starts the next member; for an object, writes its key.
  std::string& member(std::string_view key = {}) {
    out_ += first_ ? std::string_view(&open_, 1) : std::string_view(",");
    first_ = false;
    out_ += '\n';
    // Two spaces per step, one step deeper than the level itself: at depth 2 the keys stand at 6
    // spaces and the closing bracket at 4.
    out_.append(static_cast<std::size_t>(depth_ + 1) * 2, ' ');
    if (open_ == '{') {
      put_quoted(out_, key);
      out_ += ": ";
    }
    return out_;
  }
  // The depth for a level opened as the value of a member, so that its closing bracket lines up
  // with the member's key.
  int inner() const { return depth_ + 1; }
  void close() {
    char close = open_ == '{' ? '}' : ']';
    // No member was written, so the opening bracket is still owed.
    if (first_) {
      out_ += open_;
    } else {
      out_ += '\n';
      out_.append(static_cast<std::size_t>(depth_) * 2, ' ');
    }
    out_ += close;
  }

 private:
  std::string& out_;
  int depth_;
  char open_;
  bool first_ = true;
};

void put_text_or_null(std::string& out, const std::optional<std::string>& v) {
  if (v) put_quoted(out, *v);
  else out += "null";
}

void write_command_result(std::string& out, int depth, const StoredCommandResult& r) {
  Level o(out, depth, '{');
  o.member("success") += r.success ? "true" : "false";
  put_quoted(o.member("stdout"), r.stdout_text);
  put_quoted(o.member("stderr"), r.stderr_text);
  // Written even when absent, as null, whereas the four optional fields after it are left out when
  // unset. to_json follows the same rule.
  o.member("status_code") += r.status_code ? std::to_string(*r.status_code) : "null";
  if (r.cwd) put_quoted(o.member("cwd"), *r.cwd);
  if (r.state) put_quoted(o.member("state"), *r.state);
  if (r.message) put_quoted(o.member("message"), *r.message);
  if (r.duration_ms) o.member("duration_ms") += std::to_string(*r.duration_ms);
  o.close();
}

void write_message(std::string& out, int depth, const StoredChatMessage& m) {
  Level o(out, depth, '{');
  put_quoted(o.member("role"), m.role);
  put_quoted(o.member("text"), m.text);
  if (m.command_executed) put_quoted(o.member("command_executed"), *m.command_executed);
  // The key must be in the output before the nested object is written, and it is: member() runs
  // while the arguments are evaluated.
  if (m.command_result) write_command_result(o.member("command_result"), o.inner(), *m.command_result);
  o.close();
}

void write_session(std::string& out, int depth, const ChatSession& c) {
  Level o(out, depth, '{');
  put_quoted(o.member("id"), c.id);
  put_quoted(o.member("title"), c.title);
  o.member("created_at") += std::to_string(c.created_at);
  o.member("updated_at") += std::to_string(c.updated_at);
  // For a chat at depth 2 the list is at depth 3 and its messages at depth 4, so the messages'
  // keys stand at 10 spaces.
  Level list(o.member("messages"), o.inner(), '[');
  for (const auto& m : c.messages) write_message(list.member(), list.inner(), m);
  list.close();
  o.close();
}

OJson text_or_null(const std::optional<std::string>& v) { return v ? OJson(*v) : OJson(nullptr); }

// A little more than the file will take, so the text is built without regrowing.
std::size_t size_hint(const ChatStore& store) {
  std::size_t n = 256;
  for (const auto& c : store.sessions) {
    n += 160 + c.id.size() + c.title.size();
    for (const auto& m : c.messages) {
      n += 64 + m.role.size() + m.text.size() + m.text.size() / 8;
      if (m.command_executed) n += 32 + m.command_executed->size();
      if (const auto& r = m.command_result) {
        n += 256 + r->stdout_text.size() + r->stderr_text.size() + r->stdout_text.size() / 8;
        for (const auto* t : {&r->cwd, &r->state, &r->message}) n += *t ? (*t)->size() : 0;
      }
    }
  }
  return n;
}

}  // namespace

Result<ChatStore, StoreTextFault> parse_chat_store(std::string_view text) {
  // Checked before any JSON is read. The flag in the fault separates bad encoding (true) from bad
  // JSON or missing fields (false).
  if (!is_valid_utf8(text)) return Err{StoreTextFault{true, "stream did not contain valid UTF-8"}};
  JsonPull in(text);
  ChatStore store;
  if (!read_store(in, store) || !in.finish()) return Err{StoreTextFault{false, in.error().to_string()}};
  return store;
}

Result<std::vector<StoredChatMessage>, std::string> decode_stored_messages(const OJson& value) {
  // Goes through text so that the same reader, with the same required fields, judges these
  // messages and those in the file. `text` has to outlive the reader working on it.
  std::string text = dump_compact(value);
  JsonPull in(text);
  std::vector<StoredChatMessage> messages;
  if (!read_messages(in, messages)) return Err{in.what()};
  return messages;
}


// Spells out by hand what Level would write at depth 0, ending right after the "sessions" key, so
// the frame can be made without the chats. Its length depends on the version and the active id, so
// a change of active chat can move every chat behind it.
std::string chat_store_head(std::uint32_t version, const std::optional<std::string>& active_id) {
  std::string out = "{\n  \"version\": " + std::to_string(version) + ",\n  \"active_id\": ";
  put_text_or_null(out, active_id);
  out += ",\n  \"sessions\": ";
  return out;
}

std::string chat_session_text(const ChatSession& chat) {
  std::string out;
  // Depth 2 because a chat sits inside the store object and its list. The same depth is used in
  // chat_store_text, so the two give identical bytes for a chat.
  write_session(out, 2, chat);
  return out;
}

std::string chat_store_text(const ChatStore& store) {
  std::string out;
  out.reserve(size_hint(store));
  out = chat_store_head(store.version, store.active_id);
  if (store.sessions.empty()) {
    out += kNoSessions;
    return out;
  }
  for (std::size_t i = 0; i < store.sessions.size(); ++i) {
    // The first chat follows the opening of the list, each later one a separator; index_chat_store
    // expects the same joints.
    out += i == 0 ? kSessionsOpen : kSessionSeparator;
    write_session(out, 2, store.sessions[i]);
  }
  out += kSessionsClose;
  return out;
}

// Makes no UTF-8 check of its own, so it expects text that has already passed one, as whole stores
// do in index_chat_store.
Result<ChatSession, std::string> parse_chat_session(std::string_view text) {
  JsonPull in(text);
  ChatSession chat;
  if (!read_session(in, chat) || !in.finish()) return Err{in.error().to_string()};
  return chat;
}

Result<ChatStoreIndex, StoreTextFault> index_chat_store(std::string_view text) {
  if (!is_valid_utf8(text)) return Err{StoreTextFault{true, "stream did not contain valid UTF-8"}};
  JsonPull in(text);
  ChatStoreIndex index;
  if (!read_store_fields(in, index.version, index.active_id, [&] {
        // Taken before the chat is read; together with the reader's offset afterwards it marks out
        // exactly the chat's own bytes.
        std::size_t start = in.next_value_offset();
        ChatSession chat;
        if (!read_session(in, chat)) return false;
        std::string_view stored = text.substr(start, in.offset() - start);
        // The chat is read in full, and so checked, but only its summary fields are kept; its
        // messages are dropped at the end of each turn. The comparison with chat_session_text
        // records whether the bytes are just what the writer would produce. The last field,
        // `joined`, stays false until the pass below, since the head's length is known only once
        // the store's own fields are read.
        ChatIndexEntry e{chat.id, chat.title, chat.created_at, chat.updated_at, to_summary(chat).preview,
                         start, stored.size(), stored == chat_session_text(chat), false};
        index.sessions.push_back(std::move(e));
        return true;
      }) ||
      !in.finish()) {
    return Err{StoreTextFault{false, in.error().to_string()}};
  }
  // The frame and the joints between the chats, compared with what the writer puts there.
  const std::string head = chat_store_head(index.version, index.active_id);
  if (index.sessions.empty()) {
    // The whole text has to match, so even an extra line feed at the end makes the frame
    // non-canonical.
    index.frame_canonical = text == head + std::string(kNoSessions);
    return index;
  }
  // The place where the first joint should begin if the file starts with the writer's own head.
  std::size_t prev_end = head.size();
  for (std::size_t i = 0; i < index.sessions.size(); ++i) {
    auto& e = index.sessions[i];
    std::string_view joint = i == 0 ? kSessionsOpen : kSessionSeparator;
    // The offset test must come first: in a compact file the head the writer would produce can be
    // longer than the whole text, and substr would throw on such a start. With a head of 60 bytes
    // and an opening joint of 5, the first chat has to start at 65.
    e.joined = e.offset == prev_end + joint.size() && text.substr(prev_end, joint.size()) == joint;
    // Continues from where the chat really ends, not from where it should have, so one odd joint
    // does not spoil those after it.
    prev_end = e.offset + e.length;
  }
  const auto& last = index.sessions.back();
  // Judges only the two ends of the file; the joints and the chats have flags of their own.
  index.frame_canonical = text.substr(0, head.size()) == head && text.substr(last.offset + last.length) == kSessionsClose;
  return index;
}

OJson to_json(const StoredCommandResult& r) {
  OJson o = OJson::object();
  o["success"] = r.success;
  o["stdout"] = r.stdout_text;
  o["stderr"] = r.stderr_text;
  // Present even without a value, as null, to match write_command_result; the fields below appear
  // only when set.
  o["status_code"] = r.status_code ? OJson(*r.status_code) : OJson(nullptr);
  if (r.cwd) o["cwd"] = *r.cwd;
  if (r.state) o["state"] = *r.state;
  if (r.message) o["message"] = *r.message;
  if (r.duration_ms) o["duration_ms"] = *r.duration_ms;
  return o;
}

OJson to_json(const StoredChatMessage& m) {
  OJson o = OJson::object();
  o["role"] = m.role;
  o["text"] = m.text;
  if (m.command_executed) o["command_executed"] = *m.command_executed;
  if (m.command_result) o["command_result"] = to_json(*m.command_result);
  return o;
}

// Same keys in the same order as write_session, but as a document value instead of file text.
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
  o["active_id"] = text_or_null(s.active_id);
  o["sessions"] = std::move(sessions);
  // Left out, not null, when the chat was not asked for or could not be read; active_id, in
  // contrast, is present either way.
  if (s.active) o["active"] = to_json(*s.active);
  return o;
}

}  // namespace tavrin
