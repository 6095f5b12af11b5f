// The chat store file as an index: per chat what a listing shows and where the chat's
// text lies in the file, and which parts of the file are already exactly what the writer
// would write, so a chat whose record did not change can be copied into the next file
// byte for byte, and a store that would be written unchanged need not be written. Plain
// records; built by index_chat_store (chat_history_codec.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct ChatIndexEntry {
  std::string id;
  std::string title;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::string preview;        // as to_summary gives it
  std::uint64_t offset = 0;   // the chat's text in the file, "{" to "}"
  std::uint64_t length = 0;
  bool canonical = false;     // that text is what chat_session_text writes for the chat
  bool joined = false;        // the writer's separator (or opening) stands right before it
};

struct ChatStoreIndex {
  std::uint32_t version = 1;
  std::optional<std::string> active_id;
  std::vector<ChatIndexEntry> sessions;  // creation order
  bool frame_canonical = false;  // the head and the end of the file are the writer's

  // Whether the whole file is what the writer writes for this store.
  bool canonical() const {
    if (!frame_canonical) return false;
    for (const auto& e : sessions)
      if (!e.canonical || !e.joined) return false;
    return true;
  }
};

}  // namespace tavrin
