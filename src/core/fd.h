// One owned file descriptor, closed when its owner goes, and the system's texts for errno
// values. An Fd is movable, not copyable; a moved-from or default Fd holds nothing. Not
// shared between threads without a lock; the error texts are pure and thread-safe.
#pragma once

#include <string>

namespace tavrin {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The system's text for an errno value ("No such file or directory").
std::string errno_message(int err);
// The same with the number: "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace tavrin
