// Starting a program in a fresh pseudo-terminal for the shell session: echo off from the
// first byte, the caller's size, the given working folder, and an environment without
// the API key variables (TERM and COLORTERM set for a colour terminal); of our open files
// only the terminal and the launch's inherited file reach the program. The child is a
// session leader; kill_session() reaches every process of that session. Errors are the
// session's display texts ("Failed to open PTY: {}", "Failed to spawn shell in PTY: {}").
// Safe to call from any thread: the child runs only async-signal-safe code before exec.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/terminal/shell_sandbox.h"
#include "core/result.h"

namespace tavrin {

struct PtyChild {
  pid_t pid = -1;
  int master = -1;  // the terminal's controlling side, close-on-exec
};

Result<PtyChild> spawn_in_pty(const LaunchCommand& launch, const std::filesystem::path& cwd, unsigned short rows,
                              unsigned short cols);

// Our environment without the API key variables, with TERM=xterm-256color and
// COLORTERM=truecolor.
std::vector<std::string> shell_environment();

// Sends `sig` to every process of the terminal session led by `sid`.
void kill_session(pid_t sid, int sig);

}  // namespace tavrin
