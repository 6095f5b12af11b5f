// The confinement of a sandboxed shell session (trust mode "yolo" with the sandbox
// setting on): no network, writes only below the workspace root and the temporary
// folders, everything else readable. sandboxed_shell_command() records the policy in the
// profile file "yolo-shell.sb" of the data folder (rewritten at every sandboxed start,
// never read back) and wraps the shell's command line in bubblewrap, whose argument list
// realises the policy: read-only root, a fresh network namespace, writable binds of the
// three folders, empty tmpfs over the D-Bus and X11 socket folders, and the sandbox dies
// with its parent. Arguments are an argument vector, never a shell string.
// Errors are plain display texts. Pure apart from the profile write; thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace tavrin {

namespace fs = std::filesystem;

// A program and its arguments (argv[1..]).
struct LaunchCommand {
  std::string program;
  std::vector<std::string> args;
};

// The two temporary folders every sandboxed shell may write to.
const std::vector<std::string>& sandbox_temp_dirs();

// Escapes a text for the profile's string syntax: "\" doubled, then "\"" as "\\\"".
std::string escape_profile_string(std::string_view text);
// The profile text for `workspace_root` (non-UTF-8 bytes replaced by U+FFFD).
std::string sandbox_profile_text(const fs::path& workspace_root);

// The bubblewrap arguments that run `shell` with `shell_args` under the policy.
std::vector<std::string> bwrap_arguments(const fs::path& workspace_root, const std::string& shell,
                                         const std::vector<std::string>& shell_args);

// Writes the profile, then gives bubblewrap's command line. Failures: "app data dir: {}"
// or the file error's own text; nothing is started.
Result<LaunchCommand> sandboxed_shell_command(const fs::path& workspace_root, const std::string& shell,
                                              const std::vector<std::string>& shell_args);

}  // namespace tavrin
