#include "core/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "core/fd.h"

namespace tavrin {

bool is_special_file(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

std::string special_file_message(const fs::path& path) {
  return path.string() + " is not a regular file (a device, pipe or socket); it was left as it is.";
}

Status check_replaceable(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && is_special_file(st.st_mode)) return Err{special_file_message(path)};
  return {};
}

Status write_all_fd(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{errno_message(errno)};
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string temp_file_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char buf[24];
  std::snprintf(buf, sizeof buf, ".%016llx.tmp", static_cast<unsigned long long>(rng()));
  return buf;
}

bool is_temp_file_name(std::string_view name) {
  constexpr std::size_t kTail = 1 + 16 + 4;  // ".<16 hex digits>.tmp"
  if (name.size() <= kTail) return false;
  std::string_view tail = name.substr(name.size() - kTail);
  if (tail[0] != '.' || tail.substr(17) != ".tmp") return false;
  for (char c : tail.substr(1, 16))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::size_t remove_stale_temp_files(const fs::path& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  const int dfd = ::dirfd(d);
  std::size_t removed = 0;
  while (const dirent* e = ::readdir(d)) {
    if (!is_temp_file_name(e->d_name)) continue;
    // Not following a link, and without waiting on a pipe someone put there.
    Fd fd(::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) continue;
    struct stat held = {}, named = {};
    if (::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is alive
    if (::fstatat(dfd, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev)
      continue;
    if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(d);
  return removed;
}

Status ensure_dir(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    auto st = ensure_dir(parent);
    if (!st) return st;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Err{errno_message(errno)};
  if (!fs::is_directory(dir, ec)) return Err{"not a folder: " + dir.string()};
  return {};
}

Result<Fd> replace_file_atomic(const fs::path& path, const std::function<Status(int fd)>& fill) {
  auto dir = path.parent_path();
  if (auto st = ensure_dir(dir); !st) return Err{std::move(st).error()};
  if (auto st = check_replaceable(path); !st) return Err{std::move(st).error()};
  // A temporary file left by a writer that was killed can hold the name we draw (a forked
  // child draws the same names as its parent), so a taken name means drawing another.
  // The writer holds a lock on its temporary file until it is renamed: what start-up
  // clean-up finds unlocked is left by a writer that died. A name that clean-up removed
  // between our open and our lock no longer leads to our file, and we draw again.
  fs::path tmp;
  Fd fd;
  for (int attempt = 0; !fd.valid() && attempt < 16; ++attempt) {
    tmp = path;
    tmp += temp_file_suffix();
    fd = Fd(::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
      if (errno != EEXIST) break;
      continue;
    }
    struct stat held = {}, named = {};
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    if (::fstat(fd.get(), &held) != 0 || ::lstat(tmp.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
        held.st_dev != named.st_dev) {
      fd = Fd();
      errno = EEXIST;
    }
  }
  if (!fd.valid()) return Err{errno_message(errno)};
  auto st = fill(fd.get());
  if (st && ::fsync(fd.get()) != 0) st = Err{errno_message(errno)};
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0) st = Err{errno_message(errno)};
  if (!st) {
    ::unlink(tmp.c_str());
    return Err{std::move(st).error()};
  }
  ::flock(fd.get(), LOCK_UN);
  if (!dir.empty()) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return fd;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  auto fd = replace_file_atomic(path, [&](int f) { return write_all_fd(f, bytes); });
  if (!fd) return Err{std::move(fd).error()};
  return {};
}

Status append_line(const fs::path& path, std::string_view line) {
  if (auto st = ensure_dir(path.parent_path()); !st) return st;
  // Non-blocking, so a pipe without a reader fails at once instead of holding the writer.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && is_special_file(info.st_mode)) return Err{special_file_message(path)};
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return Err{errno_message(errno)};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Err{special_file_message(path)};
  }
  std::string buf(line);
  buf.push_back('\n');
  auto st = write_all_fd(fd, buf);
  ::close(fd);
  return st;
}

Result<std::string> read_fd(int fd) {
  std::string out;
  // Files can be megabytes (the chat store): one buffer of the file's size.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size) + 1);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{errno_message(errno)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

Result<std::string> read_file(const fs::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Err{errno_message(errno)};
  return read_fd(fd.get());
}

}  // namespace tavrin
