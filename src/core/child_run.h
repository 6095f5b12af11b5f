// Runs a helper program to its end and collects what it prints. The program is started
// directly from an argument vector (never through a shell), with standard input from
// /dev/null and exactly the environment the caller hands in: by default a small one (only
// the display, locale, home and search-path variables it needs), so no key or token of
// ours reaches it; a caller that needs more passes ours with the API-key variables taken
// out (settings/env_config.h). A program that is still running when the time-out ends is
// killed, and the run reports that. Safe to call from any thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavrin {

struct ChildRun {
  bool timed_out = false;  // killed at the time-out
  int exit_code = -1;      // -1 when it ended by a signal
  std::string out;         // standard output, raw bytes
  std::string err;         // standard error, raw bytes
  bool succeeded() const { return !timed_out && exit_code == 0; }
};

// "NAME=value" entries of our display, locale, home, search-path and user variables.
std::vector<std::string> minimal_child_environment();

// A time-out that never ends: the run waits for the program however long it takes.
inline constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

// The null-ended pointer array that exec takes, into `items` (valid while they live).
std::vector<char*> exec_pointers(std::vector<std::string>& items);

// `argv[0]` is looked up on the search path; `env` holds "NAME=value" entries. Error: the
// reason it could not be started ("No such file or directory").
Result<ChildRun> run_child(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                           std::vector<std::string> env = minimal_child_environment());

}  // namespace tavrin
