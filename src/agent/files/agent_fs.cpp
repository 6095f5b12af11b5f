/*
 * Lists, reads and writes files for the agent and converts the tools' records to JSON. Each
 * operation starts with resolve_fs_path; from then on the file system is reached only through the
 * anchor and tested path it returns, not through the caller's string. Reads check the opened
 * descriptor rather than the path, and writes go through replace_file_at in the opened parent
 * folder.
 */
#include "agent/files/agent_fs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "agent/agent_audit.h"
#include "core/safe_open.h"
#include "core/atomic_file.h"
#include "core/text.h"
#include "settings/agent_settings.h"

namespace tavrin {
namespace {

// For messages and results only: the conversion can alter bytes, so its output must not be used to
// open a file.
std::string shown(const fs::path& p) { return utf8_lossy(p.string()); }

// The system's own text for an errno value, passed on as it is.
TavrinError os_error(int err) { return plain_error(errno_message(err)); }

// Replaces `name` in `dir_fd` with `bytes` through a temporary file; keeps the mode of
// a file it replaces. Only a regular file is replaced: a device, pipe, socket or link at
// the name is refused and left as it is.
TResult<void> replace_file_at(int dir_fd, const std::string& name, std::string_view bytes) {
  struct stat old {};
  bool had = ::fstatat(dir_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (had && S_ISDIR(old.st_mode)) return Err{os_error(EISDIR)};
  if (had && !S_ISREG(old.st_mode))
    return Err{fs_error("Failed to write file.",
                        "Not a regular file (a device, pipe, socket or link); only regular files are replaced.")};
  // The temporary file sits in the target's own folder because a rename is atomic only within one
  // file system. Its leading dot also makes fs_search pass over it.
  std::string tmp = "." + name + temp_file_suffix();
  // O_EXCL makes the call fail if the temporary name is already taken, so no existing file or link
  // is written through. For a new file, 0666 less the umask is the final mode.
  int fd = ::openat(dir_fd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return Err{os_error(errno)};
  Status st = write_all_fd(fd, bytes);
  // The umask limits the mode given at creation, so the old one is set explicitly. With umask 022,
  // replacing a 0755 script creates the temporary file as 0644, and this puts it back to 0755.
  if (st && had && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) st = Err{errno_message(errno)};
  // Must come before the rename; otherwise a crash could leave the name pointing at a file whose
  // data never reached the disk.
  if (st && ::fsync(fd) != 0) st = Err{errno_message(errno)};
  // The descriptor is closed even after an earlier failure, but a close error is recorded only if
  // there was none before it, so the first cause is reported.
  if (::close(fd) != 0 && st) st = Err{errno_message(errno)};
  if (st && ::renameat(dir_fd, tmp.c_str(), dir_fd, name.c_str()) != 0) st = Err{errno_message(errno)};
  if (!st) {
    ::unlinkat(dir_fd, tmp.c_str(), 0);
    return Err{plain_error(std::move(st).error())};
  }
  ::fsync(dir_fd);
  return {};
}

// Loops over short reads, so a result below the limit means the end of the file was reached.
Result<std::string, int> read_up_to(int fd, std::size_t limit) {
  std::string out(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    ssize_t n = ::read(fd, out.data() + got, limit - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{errno};
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

}  // namespace

TResult<GatedPath> resolve_fs_path(const FsGate& gate, std::string_view path, PathScope scope) {
  AgentSettings s = read_settings(gate.settings);
  const TokenEnv& env = gate.env ? *gate.env : system_token_env();
  return resolve_agent_path(path, s.workspace_root, s.yolo, gate.tokens, scope, gate.token, gate.approved, env);
}

TResult<FsListResult> fs_list_inner(const FsGate& gate, const std::optional<std::string>& path) {
  GatedPath g = TRY(resolve_fs_path(gate, path.value_or("."), PathScope::Read));
  auto dir = open_beneath(g.anchor, g.tested, O_RDONLY | O_DIRECTORY);
  if (!dir.ok()) {
    int e = dir.error();
    if (e == ENOENT || e == ENOTDIR) return Err{fs_error("Not a directory: " + shown(g.tested))};
    return Err{fs_error("Failed to read directory.", errno_message(e))};
  }
  // Kept because release gives up ownership: if fdopendir fails, this number is the only way left
  // to close the descriptor.
  int dfd = dir->get();
  DIR* d = ::fdopendir(dir->release());
  if (!d) {
    // Saved first, as close may overwrite errno.
    int e = errno;
    ::close(dfd);
    return Err{fs_error("Failed to read directory.", errno_message(e))};
  }
  FsListResult out{shown(g.tested), {}};
  while (true) {
    // readdir returns null both at the end and on an error; only errno tells them apart, and it is
    // left untouched at the end.
    errno = 0;
    dirent* ent = ::readdir(d);
    if (!ent) {
      int e = errno;
      if (e != 0) {
        ::closedir(d);
        return Err{os_error(e)};
      }
      break;
    }
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Links are described as themselves: a link to a folder is listed with isDir false and the
    // size of the link.
    if (::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      int e = errno;
      ::closedir(d);
      return Err{os_error(e)};
    }
    out.entries.push_back({utf8_lossy(name), S_ISDIR(st.st_mode), static_cast<std::uint64_t>(st.st_size)});
  }
  ::closedir(d);
  // Compares names byte by byte, so "B" precedes "a". Different raw names can become equal once
  // converted to UTF-8; the stable sort keeps those in folder order.
  std::stable_sort(out.entries.begin(), out.entries.end(),
                   [](const FsEntry& a, const FsEntry& b) { return a.name < b.name; });
  return out;
}

TResult<FsReadResult> fs_read_inner(const FsGate& gate, std::string_view path) {
  GatedPath g = TRY(resolve_fs_path(gate, path, PathScope::Read));
  // Non-blocking, so a FIFO without a writer cannot hold the call.
  auto file = open_beneath(g.anchor, g.tested, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file.ok()) return Err{fs_error("Failed to read file.", errno_message(file.error()))};
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return Err{fs_error("Failed to read file.", errno_message(errno))};
  if (S_ISDIR(st.st_mode)) return Err{fs_error("Path is a directory; use fs_list.")};
  if (!S_ISREG(st.st_mode))
    return Err{fs_error("Failed to read file.", "Not a regular file (a device, pipe or socket).")};
  // The extra byte separates a full file from a cut one: 262144 bytes exactly gives truncated
  // false, while anything longer yields 262145 bytes and truncated true.
  auto bytes = read_up_to(file->get(), kFsReadLimit + 1);
  if (!bytes.ok()) return Err{fs_error("Failed to read file.", errno_message(bytes.error()))};
  FsReadResult out{shown(g.tested), {}, false, false};
  std::string_view data = *bytes;
  if (data.substr(0, kFsNulProbe).find('\0') != std::string_view::npos) {
    // Reading stops just past the limit, so fstat supplies the size of a large file; the count
    // read wins where the file grew or reports a smaller size.
    std::uint64_t len = std::max<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), data.size());
    out.content = "(binary file, " + std::to_string(len) + " bytes \xE2\x80\x94 not shown)";
    out.binary = true;
    return out;
  }
  out.truncated = data.size() > kFsReadLimit;
  out.content = utf8_lossy(data.substr(0, kFsReadLimit));
  return out;
}

TResult<FsWriteResult> fs_write_inner(const FsGate& gate, std::string_view path, std::string_view content) {
  GatedPath g = TRY(resolve_fs_path(gate, path, PathScope::Write));
  // The anchor itself, or a path ending in a slash, names no file to replace.
  if (g.tested == g.anchor || !g.tested.has_filename()) return Err{os_error(EISDIR)};
  auto parent = open_parent_creating(g.anchor, g.tested);
  if (!parent.ok()) return Err{os_error(parent.error())};
  // The name is looked up in the folder already opened, so renaming a folder above it meanwhile
  // does not redirect the write.
  TRY(replace_file_at(parent->get(), g.tested.filename().string(), content));
  std::string text = shown(g.tested);
  // Reached only once the replacement has succeeded; a failure to log does not change the result.
  log_action("fs_write", text + " (" + std::to_string(content.size()) + " bytes)");
  // Counts bytes, not characters: a lone "é" in UTF-8 gives 2.
  return FsWriteResult{text, content.size()};
}

OJson to_json(const FsListResult& r) {
  OJson entries = OJson::array();
  for (const auto& e : r.entries) entries.push_back(OJson{{"name", e.name}, {"isDir", e.is_dir}, {"size", e.size}});
  return OJson{{"path", r.path}, {"entries", std::move(entries)}};
}

OJson to_json(const FsReadResult& r) {
  return OJson{{"path", r.path}, {"content", r.content}, {"truncated", r.truncated}, {"binary", r.binary}};
}

OJson to_json(const FsWriteResult& r) { return OJson{{"path", r.path}, {"bytesWritten", r.bytes_written}}; }

OJson to_json(const FsSearchResult& r) {
  OJson matches = OJson::array();
  for (const auto& m : r.matches) matches.push_back(OJson{{"path", m.path}, {"line", m.line}, {"text", m.text}});
  return OJson{{"query", r.query}, {"matches", std::move(matches)}};
}

}  // namespace tavrin
