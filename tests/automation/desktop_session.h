// Test helpers for the desktop-context commands: the command table with only those
// commands, a private X server (Xvfb on a display number it picks itself, no TCP) with
// openbox that this test process alone uses, the probe client that records what it
// receives, and helper programs that die with the test process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "automation/x11_display.h"
#include "commands/registrations.h"
#include "core/text.h"
#include "support/command_harness.h"

namespace tavrin::testing {

// The desktop-context commands behind a headless app shell.
struct ContextCommands : CommandHarness {
  ContextCommands() : CommandHarness(register_automation_commands) {}
};

// Starts `argv` with standard input from `stdin_fd` (or /dev/null) and output to
// `stdout_fd` (or /dev/null); the child is killed if the test process dies.
inline pid_t spawn_program(const std::vector<std::string>& argv, int stdout_fd = -1,
                           int stdin_fd = -1, int stderr_fd = -1) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int null_fd = open("/dev/null", O_RDWR);
  dup2(stdin_fd >= 0 ? stdin_fd : null_fd, 0);
  dup2(stdout_fd >= 0 ? stdout_fd : null_fd, 1);
  dup2(stderr_fd >= 0 ? stderr_fd : null_fd, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

inline void stop_program(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Runs `argv` to its end with `input` on its standard input; gives its exit status.
inline int run_with_input(const std::vector<std::string>& argv, const std::string& input) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  pid_t pid = spawn_program(argv, -1, fds[0]);
  close(fds[0]);
  std::size_t done = 0;
  while (done < input.size()) {
    ssize_t n = write(fds[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls `check` until it holds or thirty seconds pass (a window on a loaded machine).
template <class Check>
bool eventually(Check&& check) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Sets DISPLAY for the lifetime of the object (nothing unsets it), then restores it.
class DisplayVariable {
 public:
  explicit DisplayVariable(const std::optional<std::string>& value) {
    if (const char* v = std::getenv("DISPLAY")) saved_ = v;
    if (value) setenv("DISPLAY", value->c_str(), 1);
    else unsetenv("DISPLAY");
  }
  ~DisplayVariable() {
    if (saved_) setenv("DISPLAY", saved_->c_str(), 1);
    else unsetenv("DISPLAY");
  }

 private:
  std::optional<std::string> saved_;
};

// Xvfb with openbox on a display of its own; DISPLAY points at it while the object lives.
class DesktopSession {
 public:
  static constexpr int kWidth = 1031;  // odd sizes, so that swapped or rounded sides show
  static constexpr int kHeight = 617;

  DesktopSession() {
    // A random display number, tried again when it is taken or the start goes wrong, so
    // that parallel suites never meet on one display, nor on the number of a display
    // that is just shutting down.
    std::mt19937 rng(std::random_device{}());
    for (int attempt = 0; attempt < 8 && !running(); ++attempt) {
      stop();
      start(":" + std::to_string(std::uniform_int_distribution<int>(200, 59999)(rng)));
    }
    if (!running()) return;
    display_var_.emplace(display_);
  }
  ~DesktopSession() {
    display_var_.reset();
    stop();
  }
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  bool ok() const { return running(); }
  std::string error() const { return "no display with a window manager could be started"; }
  const std::string& display() const { return display_; }

 private:
  bool running() const { return wm_ > 0; }

  // Xvfb on `display` (it writes the number to the pipe once it accepts clients), then
  // openbox once that display answers.
  void start(const std::string& display) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    xvfb_ = spawn_program({"Xvfb", display, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                           std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24"},
                          fds[1]);
    close(fds[1]);
    bool ready = !read_line(fds[0]).empty();
    close(fds[0]);
    if (!ready) return;
    display_ = display;
    DisplayVariable use(display_);
    wm_ = spawn_program({"openbox", "--sm-disable"});
    bool ended = false;  // openbox gave up (and has been reaped)
    bool managed = eventually([&] {
      if (window_manager_running()) return true;
      ended = waitpid(wm_, nullptr, WNOHANG) == wm_;
      return ended;
    }) && !ended;
    if (ended) wm_ = -1;
    if (!managed) stop();
  }

  void stop() {
    stop_program(wm_);
    stop_program(xvfb_);
    wm_ = xvfb_ = -1;
  }

  static std::string read_line(int fd) {
    std::string line;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 15000) > 0) {
      char c;
      if (read(fd, &c, 1) != 1 || c == '\n') break;
      line.push_back(c);
    }
    return line;
  }
  static bool window_manager_running() {
    auto dpy = open_x11_display();
    if (!dpy) return false;
    return x11_get_property(*dpy, dpy->root(), x11_atom(dpy->get(), "_NET_SUPPORTING_WM_CHECK"))
        .has_value();
  }

  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string display_;
  std::optional<DisplayVariable> display_var_;
};

// The probe client: a red window named `title` that records clicks and keys.
class ProbeClient {
 public:
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
  };

  ProbeClient(const std::filesystem::path& dir, const std::string& title, int width, int height)
      : record_(dir / "probe-record.txt") {
    pid_ = spawn_program({TAVRIN_X11_PROBE_PATH, title, record_.string(), std::to_string(width),
                          std::to_string(height)});
  }
  ~ProbeClient() { stop_program(pid_); }
  ProbeClient(const ProbeClient&) = delete;
  ProbeClient& operator=(const ProbeClient&) = delete;

  // Waits until the window has the focus; its place on the screen.
  std::optional<Geometry> wait_ready() {
    std::optional<Geometry> g;
    eventually([&] {
      for (const auto& line : lines()) {
        std::istringstream in(line);
        std::string word;
        Geometry got;
        if (in >> word >> got.x >> got.y >> got.width >> got.height && word == "ready") g = got;
      }
      return g.has_value();
    });
    return g;
  }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream in(record_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  // Every character the keys it received typed, in order, as UTF-8.
  std::string typed() const {
    std::string out;
    for (const auto& line : lines()) {
      if (line.rfind("key ", 0) != 0) continue;
      char32_t c = static_cast<char32_t>(std::stoul(line.substr(4), nullptr, 16));
      tavrin::append_utf8(out, c);
    }
    return out;
  }

  // "button B X Y" lines.
  std::vector<std::string> clicks() const {
    std::vector<std::string> out;
    for (const auto& line : lines())
      if (line.rfind("button ", 0) == 0) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path record_;
  pid_t pid_ = -1;
};

}  // namespace tavrin::testing
