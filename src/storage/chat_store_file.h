// The chat store file held open between commands: its index (chat_store_index.h) and the
// very file it was read from, so chats are read from, and copied out of, exactly that
// version. Each use first compares the file on disk with the one held (device, inode,
// size, modification and change times); when another program changed or replaced it, it
// is read and indexed again, as strictly as a full read (a damaged store fails as it
// always did), unless the summary kept beside the store (chat_store_summary.h) describes
// that very file, which then gives the index without decoding a chat. A write builds the
// whole new file in a temporary file (fsync, rename), from the new chats' texts and, for every chat that did not change and was already in
// the writer's form, its bytes in the held file; the written file is then the one held,
// and its summary is written beside it.
// Errors are the chat store's own TavrinErrors. Thread-safe: one mutex; the chat-store
// operations hold it for their whole read-change-write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/fd.h"
#include "storage/chat_history.h"
#include "storage/chat_history_codec.h"
#include "storage/chat_store_index.h"

namespace tavrin {

namespace fs = std::filesystem;

// What tells one version of a file from another.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct ChatStoreCache {
  std::mutex mu;
  // Guarded by mu.
  fs::path file;         // the store file these describe
  Fd fd;                 // that file, open; none when it does not exist
  FileStamp stamp;
  ChatStoreIndex index;  // an empty store (version 1) when there is no file
};

// dir/store.json.
fs::path store_file_path(const fs::path& dir);
// Creates the chats folder; "Could not create chat storage directory." when it cannot.
TResult<void> make_store_dir(const fs::path& dir);
// The store file's bytes; none when its metadata cannot be read (no store yet).
TResult<std::optional<std::string>> read_store_text(const fs::path& dir);
// The error for bytes the store reader refused.
TavrinError store_text_error(const StoreTextFault& fault);

// Brings the cache up to date with dir/store.json, creating the folder; the failures of
// load_store. Call with the cache's mutex held.
TResult<void> refresh_store(ChatStoreCache& cache, const fs::path& dir);
// The whole record of the held store's chat at `position`.
TResult<ChatSession> read_stored_chat(const ChatStoreCache& cache, std::size_t position);

// One chat of a store to be written: a chat of the held store, or a new record.
struct StoreSlot {
  std::optional<std::size_t> held;  // position in the held index
  const ChatSession* chat = nullptr;
};
// Writes dir/store.json as the store with these fields and chats, in this order; the
// failures of save_store.
TResult<void> write_store(ChatStoreCache& cache, const fs::path& dir, std::uint32_t version,
                          const std::optional<std::string>& active_id, const std::vector<StoreSlot>& chats);

// Renames dir/store.json to dir/store.json.damaged-<stamp> ("-2", "-3", ... appended when
// that name is taken), never over an existing file and never removing anything, and
// forgets the held store, so the next use starts an empty one. The new name; "Could not
// set the chat store aside." with the system's error text when the rename fails.
TResult<fs::path> set_aside_store_file(ChatStoreCache& cache, const fs::path& dir, std::string_view stamp);

}  // namespace tavrin
