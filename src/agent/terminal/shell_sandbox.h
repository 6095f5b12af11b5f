// The confinement of a sandboxed shell session (trust mode "yolo" with the sandbox
// setting on): no network, writes only below the workspace root and the temporary
// folders, everything else readable. sandboxed_shell_command() records the policy in the
// profile file "yolo-shell.sb" of the data folder (rewritten at every sandboxed start,
// never read back) and wraps the shell's command line in bubblewrap, whose argument list
// realises the policy: namespaces of its own for processes, network (so abstract Unix
// sockets of the host are out of reach too), IPC, host name, cgroups and (where allowed)
// users, no capabilities, a read-only root, a minimal /dev, a /proc of the sandbox's own
// processes, only the device tree of /sys, temporary folders of its own (empty, writable,
// gone with the session), a writable bind of the workspace, empty folders over /run, the
// runtime and X11 socket folders and the application's data folder, read-only binds of
// the host folders the session shares with it (its run script), and a system-call filter
// that refuses every way to a Unix socket of a host program: new Unix sockets, datagram
// socket pairs (which could address any socket file) and io_uring (which makes sockets
// past the filter). Connected socket pairs still work. The sandbox dies with its parent.
// Arguments are an argument vector, never a shell string.
// Errors are plain display texts. Pure apart from the profile write; thread-safe.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/fd.h"
#include "core/result.h"

namespace tavrin {

namespace fs = std::filesystem;

// A program and its arguments (argv[1..]), and a file it reads at start under the number
// its arguments name (kept open across the exec; none when not valid).
struct LaunchCommand {
  std::string program;
  std::vector<std::string> args;
  std::shared_ptr<Fd> inherited;
};

// The sandbox's system-call filter as a classic BPF program: socket(AF_UNIX, ...) and
// socketpair(AF_UNIX, ...) of any type but stream and sequenced packets fail with EACCES;
// io_uring_setup, io_uring_enter, io_uring_register and calls of another ABI (32-bit,
// x32) with ENOSYS; the rest is allowed. Empty on an architecture it is not written for.
std::string unix_socket_filter();

// The two temporary folders every sandboxed shell may write to (its own, not the host's).
const std::vector<std::string>& sandbox_temp_dirs();

// Escapes a text for the profile's string syntax: "\" doubled, then "\"" as "\\\"".
std::string escape_profile_string(std::string_view text);
// The profile text for `workspace_root` (non-UTF-8 bytes replaced by U+FFFD).
std::string sandbox_profile_text(const fs::path& workspace_root);

// The bubblewrap arguments that run `shell` with `shell_args` under the policy; the filter
// is read from `filter_fd` when it is not -1; the host folders `shared` are readable at
// their own paths, whatever else is hidden.
std::vector<std::string> bwrap_arguments(const fs::path& workspace_root, const std::string& shell,
                                         const std::vector<std::string>& shell_args, int filter_fd = -1,
                                         const std::vector<fs::path>& shared = {});

// Writes the profile and the filter, then gives bubblewrap's command line. Failures:
// "app data dir: {}" or the file error's own text; nothing is started.
Result<LaunchCommand> sandboxed_shell_command(const fs::path& workspace_root, const std::string& shell,
                                              const std::vector<std::string>& shell_args,
                                              const std::vector<fs::path>& shared = {});

}  // namespace tavrin
