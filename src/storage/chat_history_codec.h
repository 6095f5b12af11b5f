// The chat store's records as JSON. Readers follow one set of rules for the store file
// and for the `messages` argument of a save: a required key that is missing or a value
// of the wrong JSON type (a string for a number, a negative, fractional or too wide
// number for an unsigned field) rejects the whole input; keys the record does not list
// are skipped; a null optional value means absent. The file reader also refuses
// duplicate keys and trailing data, and places every fault at a line and column of the
// text. Writers keep the records' declared key order. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "storage/chat_history.h"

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
std::string chat_store_text(const ChatStore& store);

OJson to_json(const StoredCommandResult& result);
OJson to_json(const StoredChatMessage& message);
OJson to_json(const ChatSession& chat);
OJson to_json(const ChatSessionSummary& summary);
OJson to_json(const ChatStoreState& state);

}  // namespace tavrin
