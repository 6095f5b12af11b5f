// Warm-run latency and bulk-output throughput of the persistent shell, against spawning a
// fresh `bash -c` for the same work. Prints each measurement and its ratio to the goal.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/terminal/shell_session.h"
#include "shell/headless_shell.h"
#include "support/test_paths.h"

// Handed to posix_spawn below, so each fresh bash gets this process's environment, including the
// SHELL value that main sets.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty, since
// element 0 would then be read from nothing. 41 samples give index 20 and 5 give index 2, the true
// middle because both counts are odd.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One `bash -c script`, waited for.
double spawn_bash(const std::string& script) {
  auto t = Clock::now();
  std::vector<std::string> argv_s = {"/bin/bash", "-c", script};
  // These pointers reach into argv_s, so the strings must stay alive and unchanged until the
  // spawn. The null pointer pushed last marks the end of the list.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/bash", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // Taken after waitpid, so the time covers the start of bash, the script and the exit.
  return ms_since(t);
}

}  // namespace

int main() {
  using namespace tavrin;
  testing::ScratchHome home;
  testing::TempDir dir;
  setenv("SHELL", "/bin/bash", 1);
  HeadlessShell shell;
  ShellSessionState session;
  AgentSettingsState settings;
  HitlTokenState approvals;
  const ShellRunParts parts{shell, session, settings, approvals};

  // Times only the call itself, not the building of the request. A run that fails or ends in
  // another state than Completed stops the whole program with status 1, because its time would say
  // nothing about the work.
  auto run = [&](const std::string& command) {
    ShellRunRequest req;
    req.command = command;
    req.cwd = dir.path().string();
    auto t = Clock::now();
    auto r = run_shell_command(parts, req);
    double ms = ms_since(t);
    if (!r.ok() || r->state != ShellRunState::Completed) {
      std::fprintf(stderr, "run failed: %s\n", r.ok() ? r->message.c_str() : r.error().c_str());
      std::exit(1);
    }
    return ms;
  };

  const int rounds = 41;
  // The result is dropped, which keeps the cost of the start out of the warm median.
  run("true");  // starts the session
  std::vector<double> warm, fresh;
  for (int i = 0; i < rounds; ++i) warm.push_back(run("true"));
  for (int i = 0; i < rounds; ++i) fresh.push_back(spawn_bash("true"));
  double warm_ms = median(warm), fresh_ms = median(fresh);

  // Each line is 62 characters and a newline. `head` stops after 10,000,000 bytes and closes the
  // pipe, which is what ends the otherwise endless `yes`.
  const std::string bulk = "yes 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ | head -c 10000000";
  std::vector<double> pty, devnull;
  for (int i = 0; i < 5; ++i) pty.push_back(run(bulk));
  // The redirect binds to `head`, the last command of the pipeline, so the same bytes are made but
  // no terminal carries them.
  for (int i = 0; i < 5; ++i) devnull.push_back(spawn_bash(bulk + " > /dev/null"));
  double pty_ms = median(pty), devnull_ms = median(devnull);

  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in KiB. It is a high-water mark of this process alone, so it is read
  // after the bulk runs and leaves out the spawned children.
  double peak_mb = static_cast<double>(ru.ru_maxrss) / 1024.0;

  std::printf("shell_session_bench\n");
  std::printf("  warm run of `true`:        %8.2f ms   fresh `bash -c true`: %8.2f ms   ratio %.2fx (goal <= 1.00x) %s\n",
              warm_ms, fresh_ms, warm_ms / fresh_ms, warm_ms <= fresh_ms ? "met" : "MISSED");
  std::printf("  10 MB through the terminal: %8.2f ms   `bash -c` to /dev/null: %8.2f ms   ratio %.2fx (goal <= 3.00x) %s\n",
              pty_ms, devnull_ms, pty_ms / devnull_ms, pty_ms <= 3 * devnull_ms ? "met" : "MISSED");
  std::printf("  peak memory of the process: %8.1f MB   (goal < 64 MB) %s\n", peak_mb, peak_mb < 64 ? "met" : "MISSED");
  shell_session_reset(session);
  // A missed goal is only printed and does not change the exit status.
  return 0;
}
