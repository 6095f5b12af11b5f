// Whole-file writes that a crash or a full disk can never leave half done: the bytes go
// to a temporary file in the same folder, are flushed to disk, and the temporary file is
// renamed over the target. Folders are created 0700 and files 0600. Appends of one log
// line are also here. Writers only ever replace or append to regular files: an existing
// device, pipe or socket at the target is refused and left as it is (a link is replaced as
// a link by a whole-file write, never followed). A writer holds a lock on its temporary
// file until the rename, so start-up can remove the ones of killed writers and no other.
// Errors are display texts. Safe to call from any thread; two writers
// of the same file race only on which whole version wins.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/fd.h"
#include "core/result.h"

namespace tavrin {

namespace fs = std::filesystem;

// True for a device, pipe or socket: what no writer of ours may replace or write into.
bool is_special_file(mode_t mode);
// "<path> is not a regular file (a device, pipe or socket); it was left as it is."
std::string special_file_message(const fs::path& path);
// Refuses an existing `path` that is a device, pipe or socket (not following a link).
Status check_replaceable(const fs::path& path);

// Creates `dir` and its missing ancestors (new ones 0700).
Status ensure_dir(const fs::path& dir);
// Replaces `path` with `bytes` atomically, creating the parent folders.
Status write_file_atomic(const fs::path& path, std::string_view bytes);
// The same with the content written by `fill` into the temporary file (open for reading
// and writing, at offset 0); the new file comes back open once it has replaced `path`.
Result<Fd> replace_file_atomic(const fs::path& path, const std::function<Status(int fd)>& fill);
// Appends `line` plus "\n" to `path` in one write (file created 0600, parents made).
Status append_line(const fs::path& path, std::string_view line);
// Writes all of `bytes` to `fd` (retrying short writes and interruptions).
Status write_all_fd(int fd, std::string_view bytes);
// A random ".<16 hex digits>.tmp" suffix for a temporary file beside its target.
std::string temp_file_suffix();
// True for a name that ends in such a suffix after at least one character.
bool is_temp_file_name(std::string_view name);
// Removes the temporary files in `dir` (not below it) that writers here left when they
// were killed: regular files with such a name that no live writer holds locked. Nothing
// else is touched: links, other files and folders stay. How many were removed.
std::size_t remove_stale_temp_files(const fs::path& dir);
// Reads a whole file as bytes.
Result<std::string> read_file(const fs::path& path);
// Reads the rest of an open file, from where it stands.
Result<std::string> read_fd(int fd);

}  // namespace tavrin
