// Runs a helper program to its end and collects what it prints. The program is started
// directly from an argument vector (never through a shell), with standard input from
// /dev/null and either a small environment (only the display, locale and search-path
// variables it needs) or ours without the API-key variables; no key or token of ours
// reaches it. A program that is still running when the time-out ends is killed, and the
// run reports that. Safe to call from any thread.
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

enum class ChildEnv {
  Minimal,          // display, locale, home, search path
  InheritWithoutKeys,  // everything we have but the API-key variables (desktop session, bus)
};

// A time-out that never ends: the run waits for the program however long it takes.
inline constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

// `argv[0]` is looked up on the search path. Error: the reason it could not be started
// ("No such file or directory").
Result<ChildRun> run_child(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                           ChildEnv env = ChildEnv::Minimal);

}  // namespace tavrin
