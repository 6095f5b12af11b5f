/*
 * Opens files and folders relative to a directory descriptor while refusing symbolic links below
 * it and paths that climb out of it. open_beneath turns a full path into one relative to its
 * anchor and hands it to open_beneath_at, which lets the kernel enforce the rules through openat2
 * or, where that call does not exist, walks the components itself. Failures are returned as errno
 * values.
 */
#include "core/safe_open.h"

#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tavrin {
namespace {

long sys_openat2(int dir_fd, const char* path, open_how* how) {
  return ::syscall(SYS_openat2, dir_fd, path, how, sizeof(open_how));
}

// The component walk for kernels without openat2.
FdResult walk_beneath(int dir_fd, const fs::path& rel, int flags, mode_t mode) {
  // Works on a duplicate, so replacing `cur` during the walk leaves the caller's descriptor open.
  Fd cur(::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0));
  if (!cur.valid()) return Err{errno};
  std::vector<std::string> parts;
  for (const auto& c : rel)
    if (!c.empty() && c != ".") parts.push_back(c.string());
  if (parts.empty()) {
    int fd = ::openat(cur.get(), ".", flags | O_CLOEXEC, mode);
    if (fd < 0) return Err{errno};
    return Fd(fd);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Refuses any `..`, even one that would stay below the directory, because the walk does not
    // track its way back up.
    if (parts[i] == "..") return Err{EXDEV};
    bool last = i + 1 == parts.size();
    // O_NOFOLLOW covers only the final component of a call, so each component is opened by its own
    // call.
    int f = last ? flags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW;
    int fd = ::openat(cur.get(), parts[i].c_str(), f | O_CLOEXEC, mode);
    if (fd < 0) return Err{errno};
    cur = Fd(fd);
  }
  return cur;
}

}  // namespace

FdResult open_beneath_at(int dir_fd, const fs::path& rel, int flags, mode_t mode) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // The kernel rejects an empty path, so the directory itself is asked for as `.`.
  std::string r = rel.empty() ? "." : rel.string();
  while (true) {
    long fd = sys_openat2(dir_fd, r.c_str(), &how);
    if (fd >= 0) return Fd(static_cast<int>(fd));
    if (errno == EINTR || errno == EAGAIN) continue;  // EAGAIN: a rename raced the lookup
    if (errno == ENOSYS) return walk_beneath(dir_fd, rel, flags, mode);
    return Err{errno};
  }
}

FdResult open_beneath(const fs::path& anchor, const fs::path& path, int flags, mode_t mode) {
  Fd root(::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return Err{errno};
  // The relation is purely textual: `/data/x/y` under `/data` becomes `x/y`, while `/etc/z`
  // becomes `../etc/z` and fails with EXDEV.
  return open_beneath_at(root.get(), path.lexically_relative(anchor), flags, mode);
}

// Returns the descriptor of the parent folder and never touches the last component of `path`.
// Folders already made stay when a later step fails.
FdResult open_parent_creating(const fs::path& anchor, const fs::path& path) {
  Fd cur(::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!cur.valid()) return Err{errno};
  fs::path rel = path.parent_path().lexically_relative(anchor);
  for (const auto& c : rel) {
    std::string name = c.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") return Err{EXDEV};
    int fd = ::openat(cur.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // EEXIST means that something else created the name in between; the second open then decides
      // whether it is a real directory.
      if (::mkdirat(cur.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return Err{errno};
      fd = ::openat(cur.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) return Err{errno};
    cur = Fd(fd);
  }
  return cur;
}

}  // namespace tavrin
