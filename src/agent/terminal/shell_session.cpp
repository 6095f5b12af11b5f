#include "agent/terminal/shell_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "agent/agent_audit.h"
#include "agent/terminal/shell_pty.h"
#include "agent/terminal/shell_sandbox.h"
#include "core/atomic_file.h"
#include "core/error.h"
#include "core/fd.h"
#include "core/text.h"
#include "gates/shell_approval.h"
#include "gates/shell_plausibility.h"
#include "settings/agent_settings.h"
#include "app_shell/event_outbox.h"

namespace tavrin {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr unsigned short kRows = 24;
constexpr unsigned short kCols = 120;
constexpr std::size_t kReadChunk = 4096;    // bytes of one "shell-output" event
constexpr std::size_t kReadBuffer = 65536;

constexpr std::string_view kZshInit =
    "unsetopt PROMPT_SP 2>/dev/null; export PS1=''; export RPROMPT=''; stty -echo 2>/dev/null; true";
constexpr std::string_view kBashInit =
    "export PS1=''; export PS2=''; export PROMPT_COMMAND=''; unset HISTFILE; bind 'set enable-bracketed-paste off' 2>/dev/null; stty -echo 2>/dev/null; true";
// Without a line editor the shell reads each line whole from the terminal (bash in one
// read, zsh byte by byte), echoes nothing and redraws nothing. zsh puts the echo back
// when its editor goes, so the echo goes off again after it.
constexpr std::string_view kBashEditorOff = "set +o emacs +o vi";
constexpr std::string_view kZshEditorOff = "unsetopt zle 2>/dev/null; PS2=''; stty -echo 2>/dev/null";

constexpr std::string_view kEndedNote = " The shell session ended; the next command starts a new shell.";
constexpr std::string_view kClosedNote =
    " The shell did not return to its prompt after Ctrl-C, so it was closed; the next command starts a new "
    "shell.";

std::mutex g_limits_mu;
ShellRunLimits g_limits;

std::uint64_t clamp_ms(std::optional<std::uint64_t> v, std::uint64_t fallback, std::uint64_t lo, std::uint64_t hi) {
  return v ? std::clamp(*v, lo, hi) : fallback;
}

// Asks the shell to print a fresh marker (after running `first`, when given); true when
// it answers in time.
bool shell_answers(ActiveSession& s, milliseconds limit, std::string_view first = {}) {
  RunMarkers m = new_run_markers("");
  s.waiter->begin("", m.ready());
  std::string line = first.empty() ? build_ready_line(m) : std::string(first) + "; " + build_ready_line(m);
  if (!write_line(*s.writer, line).ok()) {
    (void)s.waiter->wait(milliseconds(0), milliseconds(0));
    return false;
  }
  return s.waiter->wait(limit, limit).outcome == WaitOutcome::Done;
}

// Reads take whatever the terminal holds (up to kReadBuffer bytes, fewer system calls
// under bulk output); what the waiter lets the view see goes out in events of at most
// kReadChunk bytes, their JSON written directly. The reader never waits on the page: a
// transport whose reader falls behind keeps a bounded amount of them (app_shell/event_outbox.h),
// and the run's result keeps its own bounded copy of the output (RunWaiter).
void reader_loop(AppShell& app_shell, int master, int stop_fd, std::shared_ptr<RunWaiter> waiter) {
  static const std::string kEvent(kShellOutputEvent);
  Utf8StreamDecoder decoder;
  std::vector<char> buf(kReadBuffer);
  std::vector<std::string> payloads;
  auto show = [&](std::string_view text) {
    payloads.clear();
    while (!text.empty()) {
      std::string_view piece = utf8_prefix_bytes(text, kReadChunk);
      if (piece.empty()) piece = text.substr(0, std::min(text.size(), kReadChunk));
      std::string& payload = payloads.emplace_back("{\"chunk\":");
      append_json_string(payload, piece);
      payload += ",\"stream\":\"stdout\"}";
      text.remove_prefix(piece.size());
    }
    app_shell.emit_json_each(kEvent, payloads);
  };
  auto deliver = [&](const std::string& text) {
    if (!text.empty()) waiter->push_chunk(text, show);
  };
  bool stopped = false;
  for (;;) {
    struct pollfd fds[2] = {{master, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) {
      stopped = true;
      break;
    }
    ssize_t n = ::read(master, buf.data(), buf.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end of file or EIO: the shell and every holder of its terminal are gone
    // Under bulk output the terminal hands over a few KiB a read: what is already waiting
    // joins this read, so the view gets fewer, fuller pieces.
    std::size_t got = static_cast<std::size_t>(n);
    while (got + kReadChunk <= buf.size()) {
      struct pollfd more = {master, POLLIN, 0};
      if (::poll(&more, 1, 0) != 1 || !(more.revents & POLLIN)) break;
      ssize_t m = ::read(master, buf.data() + got, buf.size() - got);
      if (m <= 0) break;
      got += static_cast<std::size_t>(m);
    }
    deliver(decoder.decode(std::string_view(buf.data(), got)));
  }
  deliver(decoder.finish());
  if (!stopped) waiter->mark_ended();
  ::close(master);
}

Result<std::shared_ptr<ActiveSession>> spawn_session(AppShell& app_shell, const fs::path& cwd, bool sandboxed,
                                                     const fs::path& workspace_root, const ShellRunLimits& limits) {
  ShellProgram sh = default_shell();
  // The session (and its run script) comes first: the sandbox must be able to read the script.
  auto session = std::make_shared<ActiveSession>();
  LaunchCommand launch{sh.program, sh.args};
  if (sandboxed) {
    std::vector<fs::path> shared;
    if (!session->script.folder().empty()) shared.push_back(session->script.folder());
    launch = TRY(sandboxed_shell_command(workspace_root, sh.program, sh.args, shared));
  }

  auto started = TRY(spawn_in_pty(launch, cwd, kRows, kCols));
  const pid_t pid = started.pid;
  const int master = started.master;

  session->cwd = cwd;
  session->shell = sh.program;
  session->sandboxed = sandboxed;
  session->child = pid;
  int wfd = ::fcntl(master, F_DUPFD_CLOEXEC, 0);
  if (wfd < 0) {
    int err = errno;
    ::close(master);
    return Err{"PTY writer error: " + os_error_text(err)};  // the session's destructor ends the child
  }
  session->writer = std::make_shared<PtyWriter>(wfd);
  session->stop_fd = ::eventfd(0, EFD_CLOEXEC);
  if (session->stop_fd < 0) {
    int err = errno;
    ::close(master);
    return Err{"PTY reader error: " + os_error_text(err)};
  }
  session->waiter = std::make_shared<RunWaiter>(limits.buffer_limit);
  try {
    session->reader = std::thread(reader_loop, std::ref(app_shell), master, session->stop_fd, session->waiter);
  } catch (const std::system_error& e) {
    ::close(master);
    return Err{std::string("Failed to start the terminal reader: ") + e.what()};
  }

  std::this_thread::sleep_for(limits.start_settle);
  TRY(write_line(*session->writer, sh.init_line));
  std::this_thread::sleep_for(limits.init_settle);
  // The line that turns the line editor off also answers: nothing else is typed before
  // it has run, since lines typed ahead while the editor holds the terminal in raw mode
  // lose their line ends when it goes. Once the shell answers at its prompt, the
  // terminal's foreground group is the shell's own: the group a run's job must give
  // back. A shell that does not answer still gets its runs; only the job check after
  // Ctrl-C is then skipped. Until then the terminal view is shown nothing: the first
  // prompt and the start-up lines are the session's own.
  if (shell_answers(*session, limits.start_probe, sh.editor_line)) session->idle_pgrp = ::tcgetpgrp(wfd);
  session->waiter->unmute();
  return session;
}

// ---- the session in the state ------------------------------------------------------

// Takes `session` out of the state if it is still the current one; the caller drops it
// outside the lock.
std::shared_ptr<ActiveSession> take_if_current(ShellSessionState& state, const std::shared_ptr<ActiveSession>& session) {
  std::lock_guard lk(state.mu);
  if (state.session != session) return nullptr;
  return std::move(state.session);
}

Result<std::shared_ptr<ActiveSession>> ensure_session(const ShellRunParts& parts, const fs::path& cwd, bool sandboxed,
                                                      const fs::path& workspace_root, const ShellRunLimits& limits) {
  std::lock_guard lk(parts.session.mu);
  auto& current = parts.session.session;
  if (current && current->alive() && current->cwd == cwd && current->sandboxed == sandboxed) return current;
  current.reset();  // the old shell ends before the new one starts
  current = TRY(spawn_session(parts.app_shell, cwd, sandboxed, workspace_root, limits));
  return current;
}

fs::path choose_cwd(const std::optional<std::string>& requested) {
  if (requested) {
    fs::path p(*requested);
    std::error_code ec;
    if (p.is_absolute() || fs::exists(p, ec)) return p;
  }
  return default_cwd();
}

void emit_run_progress(AppShell& app_shell, std::string_view command, std::string_view phase,
                       std::optional<std::int32_t> exit_code, std::optional<std::string> message) {
  OJson event = OJson::object();
  event["command"] = command;
  event["phase"] = phase;
  event["exit_code"] = exit_code ? OJson(*exit_code) : OJson(nullptr);
  event["message"] = message ? OJson(*message) : OJson(nullptr);
  app_shell.emit("shell-run-progress", event);
}

// Waits until the terminal's foreground is the shell again, or `limit` passes.
bool foreground_returns(const ActiveSession& s, milliseconds limit) {
  auto until = Clock::now() + limit;
  for (;;) {
    pid_t fg = ::tcgetpgrp(s.writer->fd);
    if (fg < 0 || fg == s.idle_pgrp) return true;
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

// After Ctrl-C: the session is usable when the shell answers at its prompt. A job that
// keeps the terminal is killed; a shell that still does not answer is closed. Gives the
// note for the result's message (empty when the session is usable).
std::string recover_session(ShellSessionState& state, const std::shared_ptr<ActiveSession>& s, const ShellRunLimits& limits) {
  if (s->alive() && s->idle_pgrp > 0 && !foreground_returns(*s, limits.recovery_wait)) {
    pid_t fg = ::tcgetpgrp(s->writer->fd);
    if (fg > 0 && fg != s->idle_pgrp && fg != s->child) ::kill(-fg, SIGKILL);
    (void)foreground_returns(*s, limits.recovery_wait);
  }
  if (s->alive() && shell_answers(*s, limits.ready_probe)) return "";
  // A Ctrl-C that arrived while the shell was still reading the wrapper line can leave it
  // inside an unfinished quote, swallowing every line; a second Ctrl-C abandons that input.
  if (s->alive()) {
    send_interrupt(*s->writer);
    std::this_thread::sleep_for(limits.interrupt_pause);
    if (shell_answers(*s, limits.ready_probe)) return "";
  }
  bool ended = !s->alive();
  take_if_current(state, s).reset();
  return std::string(ended ? kEndedNote : kClosedNote);
}

std::string cwd_text(const fs::path& p) { return utf8_lossy(p.string()); }

}  // namespace

// ---- public ------------------------------------------------------------------------

ShellRunLimits shell_run_limits() {
  std::lock_guard lk(g_limits_mu);
  return g_limits;
}

void set_shell_run_limits(const ShellRunLimits& limits) {
  std::lock_guard lk(g_limits_mu);
  g_limits = limits;
}

ShellProgram default_shell() {
  ShellProgram sh;
  if (const char* env = std::getenv("SHELL")) {
    sh.program = env;
  } else {
    std::error_code ec;
    sh.program = fs::exists("/bin/zsh", ec) ? "/bin/zsh" : "/bin/bash";
  }
  if (fs::path(sh.program).filename() == "bash") {
    sh.args = {"--noprofile", "--norc"};
    sh.init_line = std::string(kBashInit);
    sh.editor_line = std::string(kBashEditorOff);
  } else {
    sh.args = {"-f"};
    sh.init_line = std::string(kZshInit);
    sh.editor_line = std::string(kZshEditorOff);
  }
  return sh;
}

fs::path default_cwd() {
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec) return cwd;
  if (const char* home = std::getenv("HOME")) return home;
  if (const char* profile = std::getenv("USERPROFILE")) return profile;
  return "/";
}

PtyWriter::~PtyWriter() {
  if (fd >= 0) ::close(fd);
}

Status write_line(PtyWriter& writer, std::string_view line) {
  std::lock_guard lk(writer.mu);
  std::string data(line);
  data.push_back('\n');
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(writer.fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{"Failed to write to shell: " + os_error_text(errno)};
    off += static_cast<std::size_t>(n);
  }
  return ok_status();
}

void send_interrupt(PtyWriter& writer) {
  std::lock_guard lk(writer.mu);
  const char ctrl_c = 0x03;
  ssize_t ignored = ::write(writer.fd, &ctrl_c, 1);
  (void)ignored;
}

bool ActiveSession::alive() {
  if (waiter && waiter->ended()) return false;
  std::lock_guard lk(child_mu);
  if (reaped) return false;
  if (child > 0 && ::waitpid(child, nullptr, WNOHANG) == child) reaped = true;
  return !reaped;
}

ActiveSession::~ActiveSession() {
  if (child > 0) {
    std::lock_guard lk(child_mu);
    // Jobs the shell started in groups of their own (or left behind when it died) share
    // its session: they end with it.
    kill_session(child, SIGHUP);
    if (!reaped) {
      ::kill(-child, SIGHUP);
      ::kill(child, SIGHUP);
      auto until = Clock::now() + milliseconds(200);
      while (::waitpid(child, nullptr, WNOHANG) == 0) {
        if (Clock::now() >= until) {
          ::kill(-child, SIGKILL);
          ::kill(child, SIGKILL);
          ::waitpid(child, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(milliseconds(5));
      }
      reaped = true;
    }
    kill_session(child, SIGKILL);
  }
  if (stop_fd >= 0) {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(stop_fd, &one, sizeof one);
    (void)ignored;
  }
  if (reader.joinable()) reader.join();
  if (stop_fd >= 0) ::close(stop_fd);
}

TResult<ShellRunResult> run_shell_command(const ShellRunParts& parts, const ShellRunRequest& request) {
  const std::string command(trim(request.command));
  if (command.empty()) return Err{shell_validation_error("Command cannot be empty.")};
  if (!looks_like_shell_command(command))
    return Err{shell_validation_error("Not a valid shell command: \"" + truncate_chars(command, 120) + "\"",
                                      "Use a real CLI line, not English prose (e.g. command -v brew).")};
  TRY(shell_run_approval(parts.approvals, command, request.hitl_approved, request.approval_token));

  const AgentSettings settings = read_settings(parts.settings);
  const bool sandbox = settings.yolo && settings.sandbox_shell_in_yolo;
  const ShellRunLimits limits = shell_run_limits();
  auto session =
      TRY(plain_errors(ensure_session(parts, choose_cwd(request.cwd), sandbox, settings.workspace_root, limits)));
  const milliseconds total(
      clamp_ms(request.timeout_ms, limits.total_default_ms, limits.total_min_ms, limits.total_max_ms));
  const milliseconds stall(
      clamp_ms(request.stall_ms, limits.stall_default_ms, limits.stall_min_ms, limits.stall_max_ms));
  std::string start_cwd;
  {
    std::lock_guard lk(parts.session.mu);
    start_cwd = cwd_text(session->cwd);
  }

  emit_run_progress(parts.app_shell, command, "started", std::nullopt, std::nullopt);
  const RunMarkers markers = new_run_markers(command + start_cwd);
  const auto started_at = Clock::now();
  // The script is the session's own: runs come one at a time.
  const std::string line = session->script.write(build_run_script(markers, start_cwd, command))
                               ? build_call_line(markers, session->script.path().string())
                               : build_wrapper_line(markers, start_cwd, command);
  session->waiter->begin(markers.start(), markers.exit(), markers.cwd());
  if (auto st = write_line(*session->writer, line); !st.ok()) {
    (void)session->waiter->wait(milliseconds(0), milliseconds(0));
    return Err{plain_error(std::move(st).error())};
  }
  emit_run_progress(parts.app_shell, command, "running", std::nullopt, std::nullopt);

  WaitResult waited = session->waiter->wait(total, stall);
  std::string note;
  switch (waited.outcome) {
    case WaitOutcome::TimedOut:
    case WaitOutcome::Stalled:
      send_interrupt(*session->writer);
      std::this_thread::sleep_for(limits.interrupt_pause);
      note = recover_session(parts.session, session, limits);
      break;
    case WaitOutcome::Interrupted:
      note = recover_session(parts.session, session, limits);
      break;
    case WaitOutcome::Ended:
      take_if_current(parts.session, session).reset();
      note = std::string(kEndedNote);
      break;
    case WaitOutcome::Done:
      break;
  }

  const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - started_at).count();
  ParsedRunOutput parsed = parse_run_output(waited.buffer, markers);
  std::optional<std::string> new_cwd;
  if (waited.outcome == WaitOutcome::Done && parsed.cwd && fs::path(*parsed.cwd).is_absolute()) new_cwd = parsed.cwd;
  ShellRunResult result =
      classify_result(waited.outcome, std::move(parsed), waited.trimmed, static_cast<std::uint64_t>(elapsed));
  result.message += note;
  {
    std::lock_guard lk(parts.session.mu);
    bool current = parts.session.session == session;
    if (new_cwd) {
      if (current) session->cwd = *new_cwd;
      result.cwd = *new_cwd;
    } else {
      result.cwd = current ? cwd_text(session->cwd) : start_cwd;
    }
  }

  emit_run_progress(parts.app_shell, command, shell_run_state_name(result.state), result.status_code, result.message);
  log_shell_run(command, sandbox, result.state == ShellRunState::Completed);
  return result;
}

OJson to_json(const ShellSessionStatus& status) {
  OJson j = OJson::object();
  j["active"] = status.active;
  j["shell"] = status.shell;
  j["cwd"] = status.cwd;
  return j;
}

ShellSessionStatus shell_session_status(ShellSessionState& state) {
  std::lock_guard lk(state.mu);
  if (const auto& s = state.session) return {true, s->shell, cwd_text(s->cwd)};
  return {false, default_shell().program, cwd_text(default_cwd())};
}

void shell_session_reset(ShellSessionState& state) {
  std::shared_ptr<ActiveSession> old;
  {
    std::lock_guard lk(state.mu);
    old = std::move(state.session);
  }
  old.reset();
}

void shell_session_interrupt(ShellSessionState& state) {
  std::shared_ptr<PtyWriter> writer;
  std::shared_ptr<RunWaiter> waiter;
  pid_t idle_pgrp = -1;
  {
    std::lock_guard lk(state.mu);
    const auto& s = state.session;
    if (!s) return;
    writer = s->writer;
    waiter = s->waiter;
    idle_pgrp = s->idle_pgrp;
  }
  const auto limits = shell_run_limits();
  // A Ctrl-C while the shell is still reading the wrapper line, or while it is starting
  // the command's job, can leave it cut off from its input; it goes out once the run
  // has begun and its job holds the terminal (or at once between runs, or for builtins
  // after a short wait).
  waiter->wait_started(limits.interrupt_grace);
  if (idle_pgrp > 0) {
    auto until = Clock::now() + limits.interrupt_pause;
    while (::tcgetpgrp(writer->fd) == idle_pgrp && Clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  }
  send_interrupt(*writer);
  waiter->mark_interrupted(limits.interrupt_grace);
}

SessionCwdSnapshot session_cwd_snapshot(ShellSessionState& state) {
  std::lock_guard lk(state.mu);
  if (const auto& s = state.session) return {cwd_text(s->cwd), true};
  return {};
}

}  // namespace tavrin
