#include "agent/terminal/run_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace tavrin {

namespace fs = std::filesystem;

RunScript::RunScript() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string templ = (base / "tavrin-shell-XXXXXX").string();
  if (!::mkdtemp(templ.data())) return;
  dir_ = templ;
  if (!open_folder()) {
    fs::remove_all(dir_, ec);
    dir_.clear();
    return;
  }
  file_ = dir_ / "run";
}

RunScript::~RunScript() {
  if (dir_.empty()) return;
  std::error_code ec;
  struct stat st {};
  // Only the folder we made, not one that took its name after a command removed ours.
  if (::lstat(dir_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) fs::remove_all(dir_, ec);
}

// Opens (making it again when it is gone) the folder, which must be ours alone, and the
// script in it.
bool RunScript::open_folder() {
  file_fd_ = Fd();
  if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) return false;
  dir_fd_ = Fd(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!dir_fd_.valid() || ::fstat(dir_fd_.get(), &st) != 0 || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
    return false;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  file_fd_ = Fd(::openat(dir_fd_.get(), "run", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  return file_fd_.valid();
}

bool RunScript::write(std::string_view text) {
  if (dir_.empty()) return false;
  struct stat st {}, fst {};
  // Held while the folder at the path is still ours and the script still has its name in it.
  bool held = file_fd_.valid() && ::lstat(dir_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_ &&
              ::fstat(file_fd_.get(), &fst) == 0 && fst.st_nlink > 0;
  if (!held && !open_folder()) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(file_fd_.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::ftruncate(file_fd_.get(), static_cast<off_t>(text.size())) == 0;
}

}  // namespace tavrin
