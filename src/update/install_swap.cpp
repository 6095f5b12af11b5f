#include "update/install_swap.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

enum class How { Exchanged, BackedUp, Moved };

struct Done {
  SwapPair pair;
  How how;
  fs::path backup;        // BackedUp only
  fs::path created_dir;   // a parent folder made for a Moved entry, removed on undo
};

std::string rename_error(const fs::path& from, const fs::path& to, int err) {
  return "could not move " + from.string() + " to " + to.string() + ": " + std::strerror(err);
}

bool exists_nofollow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

Result<Done> apply(const SwapPair& pair) {
  Done d{pair, How::Moved, {}, {}};
  if (exists_nofollow(pair.installed)) {
    if (::renameat2(AT_FDCWD, pair.staged.c_str(), AT_FDCWD, pair.installed.c_str(), RENAME_EXCHANGE) == 0) {
      d.how = How::Exchanged;
      return d;
    }
    if (errno != EINVAL && errno != ENOSYS) return Err{rename_error(pair.staged, pair.installed, errno)};
    // No exchange on this file system: park the installed entry beside the staged one.
    d.backup = pair.staged;
    d.backup += ".old";
    if (::rename(pair.installed.c_str(), d.backup.c_str()) != 0)
      return Err{rename_error(pair.installed, d.backup, errno)};
    if (::rename(pair.staged.c_str(), pair.installed.c_str()) != 0) {
      int err = errno;
      (void)::rename(d.backup.c_str(), pair.installed.c_str());
      return Err{rename_error(pair.staged, pair.installed, err)};
    }
    d.how = How::BackedUp;
    return d;
  }
  fs::path parent = pair.installed.parent_path();
  if (!exists_nofollow(parent)) {
    if (::mkdir(parent.c_str(), 0755) != 0)
      return Err{"could not make the folder " + parent.string() + ": " + std::strerror(errno)};
    d.created_dir = parent;
  }
  if (::rename(pair.staged.c_str(), pair.installed.c_str()) != 0) {
    int err = errno;
    if (!d.created_dir.empty()) ::rmdir(d.created_dir.c_str());
    return Err{rename_error(pair.staged, pair.installed, err)};
  }
  return d;
}

// Puts one applied pair back; false when that failed too.
bool undo(const Done& d) {
  const auto& p = d.pair;
  switch (d.how) {
    case How::Exchanged:
      return ::renameat2(AT_FDCWD, p.staged.c_str(), AT_FDCWD, p.installed.c_str(), RENAME_EXCHANGE) == 0;
    case How::BackedUp:
      return ::rename(p.installed.c_str(), p.staged.c_str()) == 0 &&
             ::rename(d.backup.c_str(), p.installed.c_str()) == 0;
    case How::Moved: {
      bool ok = ::rename(p.installed.c_str(), p.staged.c_str()) == 0;
      if (ok && !d.created_dir.empty()) ::rmdir(d.created_dir.c_str());
      return ok;
    }
  }
  return false;
}

void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Status swap_in(const std::vector<SwapPair>& pairs) {
  std::vector<Done> done;
  for (const auto& pair : pairs) {
    auto r = apply(pair);
    if (r.ok()) {
      done.push_back(std::move(r).take());
      continue;
    }
    bool restored = true;
    for (auto it = done.rbegin(); it != done.rend(); ++it) restored = undo(*it) && restored;
    if (!restored) return Err{r.error() + "; the previous installation could not be fully restored"};
    return Err{r.error()};
  }
  for (const auto& d : done) sync_dir(d.pair.installed.parent_path());
  return {};
}

}  // namespace tavrin
