/*
 * Closes owned descriptors and looks up the texts for errno values.
 */
#include "core/fd.h"

#include <unistd.h>

#include <system_error>

namespace tavrin {

Fd& Fd::operator=(Fd&& o) noexcept {
  // Moving an Fd onto itself must not close the descriptor it keeps.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

std::string errno_message(int err) { return std::generic_category().message(err); }

std::string os_error_text(int err) { return errno_message(err) + " (os error " + std::to_string(err) + ")"; }

}  // namespace tavrin
