#include "agent/terminal/shell_pty.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/child_run.h"
#include "core/fd.h"
#include "settings/env_config.h"

namespace tavrin {
namespace {

// `program` as execve needs it: a name without "/" is looked up on PATH.
Result<std::string> resolve_program(const std::string& program) {
  if (program.empty()) return Err{os_error_text(ENOENT)};
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Err{os_error_text(ENOENT)};
}

// Line discipline of a fresh terminal with echo off from the first byte, so not even the
// initialisation line shows.
struct termios quiet_termios() {
  struct termios t {};
  t.c_iflag = ICRNL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  t.c_lflag = ISIG | ICANON | IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  static constexpr std::pair<int, cc_t> kControls[] = {
      {VINTR, 0x03},  {VQUIT, 0x1c},    {VERASE, 0x7f},  {VKILL, 0x15}, {VEOF, 0x04}, {VSTART, 0x11},
      {VSTOP, 0x13},  {VSUSP, 0x1a},    {VREPRINT, 0x12}, {VWERASE, 0x17}, {VLNEXT, 0x16}, {VMIN, 1},
      {VTIME, 0}};
  for (auto [slot, value] : kControls) t.c_cc[slot] = value;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

// In the child between fork and exec: only async-signal-safe calls. Reports errno on
// `report` when the directory or the program cannot be entered. `keep` (when not -1)
// stays open across the exec.
[[noreturn]] void exec_child(int report, const char* dir, const char* path, char* const* argv, char* const* envp,
                             int keep) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Nothing of ours but the terminal and `keep` crosses the exec: a descriptor some library
  // left without close-on-exec (a socket to another program) would give the shell, or the
  // sandbox, a way out.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    struct rlimit lim {};
    rlim_t top = ::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 65536 ? lim.rlim_cur : 65536;
    for (rlim_t fd = 3; fd < top; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  }
  if (keep >= 0) ::fcntl(keep, F_SETFD, 0);
  int err = 0;
  if (::chdir(dir) != 0) {
    err = errno;
  } else {
    ::execve(path, argv, envp);
    err = errno;
  }
  ssize_t ignored = ::write(report, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

// The environment of the shell: ours without the API key variables, with the terminal's type.
std::vector<std::string> shell_environment() {
  static constexpr std::string_view kTerminalVars[] = {"TERM", "COLORTERM"};
  std::vector<std::string> env = environment_without_api_keys(kTerminalVars);
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("COLORTERM=truecolor");
  return env;
}

Result<PtyChild> spawn_in_pty(const LaunchCommand& launch, const fs::path& cwd, unsigned short rows,
                              unsigned short cols) {
  auto path = resolve_program(launch.program);
  if (!path.ok()) return Err{"Failed to spawn shell in PTY: " + path.error()};
  std::vector<std::string> argv_s{launch.program};
  argv_s.insert(argv_s.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_s = shell_environment();
  std::vector<char*> argv = exec_pointers(argv_s);
  std::vector<char*> envp = exec_pointers(env_s);
  std::string dir = cwd.string();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Err{"Failed to open PTY: " + os_error_text(errno)};
  struct termios tio = quiet_termios();
  struct winsize ws {rows, cols, 0, 0};
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, &tio, &ws);
  if (pid < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Err{"Failed to open PTY: " + os_error_text(err)};
  }
  if (pid == 0) {
    ::close(report[0]);
    exec_child(report[1], dir.c_str(), path.value().c_str(), argv.data(), envp.data(),
               launch.inherited && launch.inherited->valid() ? launch.inherited->get() : -1);
  }
  ::close(report[1]);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  int child_err = 0;
  ssize_t got;
  do got = ::read(report[0], &child_err, sizeof child_err);
  while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof child_err)) {
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return Err{"Failed to spawn shell in PTY: " + os_error_text(child_err)};
  }
  return PtyChild{pid, master};
}

// Sends `sig` to every process of the terminal session led by `sid`.
void kill_session(pid_t sid, int sig) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_file(entry.path() / "stat");
    if (!stat.ok()) continue;
    // pid (comm) state ppid pgrp session ...; comm may hold spaces and parentheses.
    const std::string& text = stat.value();
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    long ppid = 0, pgrp = 0, session = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4) continue;
    if (session == sid) ::kill(static_cast<pid_t>(std::stol(name)), sig);
  }
}

}  // namespace tavrin
