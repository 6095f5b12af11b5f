// The chat store: every chat with its messages (and, per message, the shell command run
// for it and its result), in creation order, and which chat is active, kept as one
// pretty-printed JSON file, chats/store.json, in the application data folder. The
// operations work on the file through a ChatStoreCache (chat_store_file.h): an index of
// the file, read again whenever the file on disk is not the one indexed, so a listing or
// a load reads no more than it returns, and a change replaces the whole file atomically
// (a crash never leaves half a store) while copying the unchanged chats' bytes. A store
// that would be written byte for byte as it stands is not written again. A store that
// cannot be read or parsed is never repaired or rewritten: every operation fails with an
// Fs error until the user mends or removes it, or has it set aside (renamed, never
// deleted) to start a new store. Every failure is a TavrinError of kind Fs
// or Internal, and a failed operation writes nothing. The six operations lock the cache
// for their whole read-change-write, so they may come from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "storage/storage_clock.h"

namespace tavrin {

namespace fs = std::filesystem;

struct ChatStoreCache;  // chat_store_file.h

// What the interface keeps of one shell run with its message.
struct StoredCommandResult {
  bool success = false;
  std::string stdout_text;  // key "stdout"
  std::string stderr_text;  // key "stderr"
  std::optional<std::int32_t> status_code;
  std::optional<std::string> cwd;
  std::optional<std::string> state;
  std::optional<std::string> message;
  std::optional<std::uint64_t> duration_ms;
};

struct StoredChatMessage {
  std::string role;  // free text; "user" and "assistant" count for titles and previews
  std::string text;
  std::optional<std::string> command_executed;
  std::optional<StoredCommandResult> command_result;
};

struct ChatSession {
  std::string id;
  std::string title;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::vector<StoredChatMessage> messages;
};

struct ChatStore {
  std::uint32_t version = 1;  // kept as read, never compared
  std::optional<std::string> active_id;
  std::vector<ChatSession> sessions;  // creation order
};

struct ChatSessionSummary {
  std::string id;
  std::string title;
  std::uint64_t updated_at = 0;
  std::string preview;
};

struct ChatStoreState {
  std::optional<std::string> active_id;
  std::vector<ChatSessionSummary> sessions;  // newest update first
  std::optional<ChatSession> active;         // the active chat whole, when asked for and readable
};

inline constexpr std::size_t kTitleMaxChars = 48;
inline constexpr std::size_t kPreviewMaxChars = 60;

// The "chats" folder of the application data folder.
TResult<fs::path> chats_dir();
// The whole store in `dir`, read without the cache; a missing file reads as an empty
// store (version 1, nothing active).
TResult<ChatStore> load_store(const fs::path& dir);
// Replaces dir/store.json with the store's pretty-printed text.
TResult<void> save_store(const fs::path& dir, const ChatStore& store);

// The messages a new chat starts with: the assistant's welcome.
std::vector<StoredChatMessage> default_welcome_messages();
// A new chat, "New chat" with the welcome, whose id ("chat-{seconds}", with "-2", "-3", …
// appended when a stored chat already has that id) is unique within `store`.
ChatSession new_chat_session(const ChatStore& store, const UnixClock& clock);
// Adds a new chat and makes it active when the store has none.
void ensure_default_session(ChatStore& store, const UnixClock& clock);
// The title a chat gets from its messages: the first line of the first non-blank user text.
std::string chat_title(const std::vector<StoredChatMessage>& messages);
ChatSessionSummary to_summary(const ChatSession& chat);

// The six operations behind the chat-store commands, on the store in chats_dir(). The
// listing brings the active chat along when `with_active` (a start then shows it without
// asking again); a chat that cannot be read is left out, so the listing still succeeds.
TResult<ChatStoreState> get_chat_store(ChatStoreCache& cache, const UnixClock& clock, bool with_active = false);
TResult<ChatSession> load_chat_session(ChatStoreCache& cache, const std::string& id);
TResult<ChatSessionSummary> save_chat_session(ChatStoreCache& cache, const std::string& id,
                                              std::vector<StoredChatMessage> messages, const UnixClock& clock);
TResult<ChatSession> create_chat_session(ChatStoreCache& cache, const UnixClock& clock);
TResult<ChatSession> delete_chat_session(ChatStoreCache& cache, const std::string& id, const UnixClock& clock);
TResult<void> set_active_chat_session(ChatStoreCache& cache, const std::string& id);
// Keeps a store that cannot be read as "store.json.damaged-<UTC time, YYYYMMDD-HHMMSS>"
// beside it, so the next operation starts a new store; the name it now has. A store that
// reads well (or no store at all) is left as it is: "The chat store is not damaged; it
// was left as it is.".
TResult<fs::path> set_aside_damaged_store(ChatStoreCache& cache, const UnixClock& clock);

}  // namespace tavrin
