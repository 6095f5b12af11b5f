// The chat store's records as JSON. Readers follow one set of rules for the store file
// and for the `messages` argument of a save: a required key that is missing or a value
// of the wrong JSON type (a string for a number, a negative, fractional or too wide
// number for an unsigned field) rejects the whole input; keys the record does not list
// are skipped; a null optional value means absent. The file reader also refuses
// duplicate keys and trailing data, and places every fault at a line and column of the
// text. Writers keep the records' declared key order. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "storage/chat_history.h"
#include "storage/chat_store_index.h"

namespace tavrin {

struct StoreTextFault {
  bool not_utf8 = false;  // the bytes are no UTF-8 text at all
  std::string what;       // else the reader's description, ending "at line L column C"
};

// The store file's bytes as a store.
Result<ChatStore, StoreTextFault> parse_chat_store(std::string_view text);
// The `messages` argument of a save; the error says what was wrong.
Result<std::vector<StoredChatMessage>, std::string> decode_stored_messages(const OJson& value);

// The file's text: pretty-printed, two-space indent, no line feed after the last brace.
// It is chat_store_head, then the chats' texts in order (kSessionsOpen before the first,
// kSessionSeparator between them, kSessionsClose after the last), or kNoSessions.
std::string chat_store_text(const ChatStore& store);
std::string chat_store_head(std::uint32_t version, const std::optional<std::string>& active_id);
// One chat's text as it stands in the file, from its "{" to its "}".
std::string chat_session_text(const ChatSession& chat);
inline constexpr std::string_view kSessionsOpen = "[\n    ";
inline constexpr std::string_view kSessionSeparator = ",\n    ";
inline constexpr std::string_view kSessionsClose = "\n  ]\n}";
inline constexpr std::string_view kNoSessions = "[]\n}";

// One chat's text (as chat_session_text writes it, or any JSON the store reader accepts).
Result<ChatSession, std::string> parse_chat_session(std::string_view text);

// The store file read for its index: each chat's summary fields and where its text lies,
// checked as strictly as parse_chat_store checks the whole store.
Result<ChatStoreIndex, StoreTextFault> index_chat_store(std::string_view text);

OJson to_json(const StoredCommandResult& result);
OJson to_json(const StoredChatMessage& message);
OJson to_json(const ChatSession& chat);
OJson to_json(const ChatSessionSummary& summary);
OJson to_json(const ChatStoreState& state);

}  // namespace tavrin
