// The chat store's index kept beside the store as a compact file, "store.summary.json", so
// the first listing after a start reads a few hundred bytes a chat instead of decoding every
// message of the store. The summary names the very version of store.json it describes (its
// FileStamp: device, inode, size, modification and change times) and is used only for that
// version, and only when it reads back whole and consistent (known form, every chat inside
// the file and in file order); a summary that is missing, stale or damaged is ignored, the
// store is indexed from its text as strictly as ever, and the summary is written anew. The
// store file stays the only record: the summary is replaced atomically after the store, and
// one that could not be written is simply rebuilt next time. Pure functions but the two
// file ones; thread-safe.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/chat_store_file.h"
#include "storage/chat_store_index.h"

namespace tavrin {

namespace fs = std::filesystem;

// dir/store.summary.json.
fs::path store_summary_path(const fs::path& dir);
// The summary's text for the store file of `stamp` indexed as `index`.
std::string store_summary_text(const FileStamp& stamp, const ChatStoreIndex& index);
// The index the text holds, when it is a whole summary of the store file of `stamp`.
std::optional<ChatStoreIndex> parse_store_summary(std::string_view text, const FileStamp& stamp);
// The index in dir's summary, when it describes the store file of `stamp`.
std::optional<ChatStoreIndex> read_store_summary(const fs::path& dir, const FileStamp& stamp);
// Replaces dir's summary; a failure leaves a summary that the next read will not use.
void write_store_summary(const fs::path& dir, const FileStamp& stamp, const ChatStoreIndex& index);

}  // namespace tavrin
