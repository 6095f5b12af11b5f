#include "update/scratch_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The folder at `path`, opened (never through a link) and locked; none when another
// holds it or it is not a folder.
Fd lock_dir(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Fd();
  return fd;
}

bool same_file(int fd, const fs::path& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<ScratchDir> ScratchDir::make(const fs::path& parent, std::string_view prefix) {
  std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(tmpl.data()))
    return Err{"could not make a folder in " + parent.string() + ": " + std::strerror(errno)};
  // A clean-up elsewhere may take the new folder for a stale one before it is locked.
  Fd lock = lock_dir(tmpl);
  if (!lock.valid() || !same_file(lock.get(), tmpl))
    return Err{"could not make a folder in " + parent.string() + ": it was removed as it was made"};
  return ScratchDir(tmpl, std::move(lock));
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

Status remove_stale_scratch_dirs(const fs::path& parent, std::string_view prefix,
                                 const std::function<Status(const fs::path&)>& before) {
  std::string errors;
  auto note = [&errors](const std::string& e) { errors += (errors.empty() ? "" : "; ") + e; };
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(parent, ec)) {
    if (e.path().filename().string().rfind(prefix, 0) != 0) continue;
    Fd lock = lock_dir(e.path());
    if (!lock.valid()) continue;  // in use, or not a folder of ours
    if (before) {
      Status st = before(e.path());
      if (!st.ok()) {
        note(st.error());
        continue;
      }
    }
    std::error_code rm;
    fs::remove_all(e.path(), rm);
    if (rm) note("could not remove " + e.path().string() + ": " + rm.message());
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    note("could not read " + parent.string() + ": " + ec.message());
  if (!errors.empty()) return Err{errors};
  return {};
}

}  // namespace tavrin
