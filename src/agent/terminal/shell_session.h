// The persistent shell session: one interactive shell in a pseudo-terminal (24 x 120),
// shared by every shell command of the application, with its line editor off. Each run
// writes its command into the session's run script and types one short call line
// (shell_protocol.h; the whole wrapper line when the script cannot be written), then
// waits for its exit marker, the total time-out or an output stall. The session's reader
// thread owns the terminal's master side and feeds the active run's RunWaiter; what the
// commands print (never the session's own markers, prompts or start-up lines) streams to
// the page as "shell-output" events of at most 4096 bytes. A run
// that timed out, stalled or was interrupted gets Ctrl-C and is then checked: the shell
// must answer at its prompt, or the session is closed and the result says so, so the
// next run never writes into a wedged terminal. The shell inherits no API key variable.
//
// Errors of run_shell_command are TavrinErrors: payload kinds (empty or implausible
// command, the approval gate) or the session's own plain messages.
// Threading: runs are meant to come one at a time (the serial command lane); the
// ShellSessionState mutex is held only to start, swap or inspect the session, never while
// a command runs, so status and interrupt answer at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/terminal/run_script.h"
#include "agent/terminal/run_waiter.h"
#include "agent/terminal/shell_protocol.h"
#include "app_shell/app_shell.h"
#include "core/error.h"
#include "core/json.h"
#include "core/result.h"
#include "gates/hitl_token.h"
#include "settings/agent_settings.h"

namespace tavrin {

namespace fs = std::filesystem;

// Every limit and pause of a run. The defaults are the product's; tests shorten them.
struct ShellRunLimits {
  std::uint64_t total_default_ms = 120000;
  std::uint64_t total_min_ms = 5000;
  std::uint64_t total_max_ms = 600000;
  std::uint64_t stall_default_ms = 45000;
  std::uint64_t stall_min_ms = 5000;
  std::uint64_t stall_max_ms = 120000;
  std::chrono::milliseconds start_settle{300};     // before the initialisation line
  std::chrono::milliseconds init_settle{150};      // after it
  std::chrono::milliseconds interrupt_pause{200};  // after Ctrl-C
  std::chrono::milliseconds interrupt_grace{500};  // a user's Ctrl-C: wait this long for the exit marker
  std::chrono::milliseconds recovery_wait{1000};   // for an interrupted job to give the terminal back
  std::chrono::milliseconds ready_probe{2000};     // for the shell to answer at its prompt
  std::chrono::milliseconds start_probe{5000};     // for a new shell to answer its first lines
  // Bytes of one run's output kept for its result (past them the oldest half goes): the
  // tail of a flood, which the page hands to the model whole and copies several times on
  // the way; at 1 MiB the web process grew by some 30 MiB at the end of each flood.
  std::size_t buffer_limit = 256 << 10;
};
ShellRunLimits shell_run_limits();
void set_shell_run_limits(const ShellRunLimits& limits);

// The shell program, its arguments, the line that silences it (prompts, echo,
// partial-line marker, history) and the line after it that turns its line editor off, so
// each typed line is read whole from the terminal and nothing is echoed or redrawn.
// SHELL when set (even empty), else /bin/zsh, else /bin/bash where there is no zsh. bash
// runs without profile and rc files and gets the same quiet init; any other shell gets "-f".
struct ShellProgram {
  std::string program;
  std::vector<std::string> args;
  std::string init_line;
  std::string editor_line;
};
ShellProgram default_shell();

// The application's current folder, else $HOME, else $USERPROFILE, else "/".
fs::path default_cwd();

// The terminal's input side, shared by the session and its runs.
struct PtyWriter {
  explicit PtyWriter(int fd) : fd(fd) {}
  ~PtyWriter();
  PtyWriter(const PtyWriter&) = delete;
  PtyWriter& operator=(const PtyWriter&) = delete;
  std::mutex mu;
  int fd = -1;
};
// Writes `line` and a line feed. Errors: "Failed to write to shell: {}".
Status write_line(PtyWriter& writer, std::string_view line);
// Writes Ctrl-C; failures are ignored.
void send_interrupt(PtyWriter& writer);

// The live session, owned by ShellSessionState. Dropping the last handle terminates the
// shell (hang-up, then kill), stops and joins the reader thread and reaps the child.
struct ActiveSession {
  ActiveSession() = default;
  ~ActiveSession();
  ActiveSession(const ActiveSession&) = delete;
  ActiveSession& operator=(const ActiveSession&) = delete;

  // False once the terminal closed or the child exited.
  bool alive();

  fs::path cwd;           // guarded by ShellSessionState::mu
  std::string shell;      // the user's shell, also when it runs inside the sandbox
  bool sandboxed = false;
  pid_t child = -1;       // the process started in the terminal (the shell or the sandbox)
  pid_t idle_pgrp = -1;   // the terminal's foreground group while the shell waits at its prompt
  std::shared_ptr<PtyWriter> writer;
  std::shared_ptr<RunWaiter> waiter;
  RunScript script;       // what the call line sources

  std::mutex child_mu;
  bool reaped = false;    // guarded by child_mu
  int stop_fd = -1;       // wakes the reader thread when the session ends
  std::thread reader;
};

// The application's one session, one of the managed states.
struct ShellSessionState {
  std::mutex mu;
  std::shared_ptr<ActiveSession> session;  // none: no shell running
};

// What a run reaches: the seam its events go out through, the session, the settings it
// reads and the command approvals it checks.
struct ShellRunParts {
  AppShell& app_shell;
  ShellSessionState& session;
  AgentSettingsState& settings;
  HitlTokenState& approvals;
};

struct ShellRunRequest {
  std::string command;
  std::optional<std::string> cwd;
  std::optional<std::uint64_t> timeout_ms;
  std::optional<std::uint64_t> stall_ms;
  bool hitl_approved = false;
  std::optional<std::string> approval_token;
};

TResult<ShellRunResult> run_shell_command(const ShellRunParts& parts, const ShellRunRequest& request);

struct ShellSessionStatus {
  bool active = false;
  std::string shell;
  std::string cwd;
};
OJson to_json(const ShellSessionStatus& status);  // active, shell, cwd

ShellSessionStatus shell_session_status(ShellSessionState& state);
// Ends the session, when there is one.
void shell_session_reset(ShellSessionState& state);
// Ctrl-C to the session, when there is one; a run waiting on it then ends soon after.
void shell_session_interrupt(ShellSessionState& state);

// The session's working directory; `active` false (and an empty text) without a session.
struct SessionCwdSnapshot {
  std::string cwd;
  bool active = false;
};
SessionCwdSnapshot session_cwd_snapshot(ShellSessionState& state);

}  // namespace tavrin
