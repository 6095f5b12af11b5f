/*
 * Replaces the running process with another executable, handing back a message only when that
 * fails.
 */
#include "update/restart.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tavrin {

std::string exec_restart(const std::filesystem::path& executable, char* const argv[], char* const envp[]) {
  // Output still buffered by stdio would vanish with the old process image.
  std::fflush(nullptr);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(executable.c_str(), argv, envp);
  return "could not start " + executable.string() + ": " + std::strerror(errno);
}

}  // namespace tavrin
