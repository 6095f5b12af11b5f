/*
 * Starts one program with posix_spawnp, gathers its two output streams through pipes and then
 * collects its exit status. run_child turns the time-out into one absolute deadline that reading
 * and waiting share, so time spent on the first counts against the second. Reading comes before
 * waiting, because a child that fills a pipe nobody empties would block and never exit. The pipe
 * ends are raw descriptors, which run_child closes by hand on its return paths.
 */
#include "core/child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "core/fd.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPassedVariables[] = {
    "DISPLAY", "XAUTHORITY", "HOME", "PATH", "LANG", "LC_ALL", "LC_CTYPE", "USER", "LOGNAME",
};

// Milliseconds until the deadline for poll(); -1 (wait without end) when there is none.
int remaining_ms(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Reads both pipes until each reaches its end or the deadline passes.
void drain_pipes(int out_fd, int err_fd, Clock::time_point deadline, ChildRun& run) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  while (open_count > 0) {
    int wait = remaining_ms(deadline);
    // What was read so far stays in run; reap then meets the same passed deadline and kills a
    // program that is still running.
    if (wait == 0) return;
    int n = poll(fds, 2, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll skips a negative descriptor, so the finished pipe no longer wakes the loop while
        // the other one is still read.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Waits for the child until the deadline; kills it when it is still running then.
void reap(pid_t pid, Clock::time_point deadline, ChildRun& run) {
  int status = 0;
  if (deadline == Clock::time_point::max()) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return;
    }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return;
  }
  for (;;) {
    // The status is asked for before the clock is looked at, so a program that has already ended
    // keeps its exit code even when the deadline has passed.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      // The killed child still has to be waited for, or it would stay as a zombie; exit_code keeps
      // its -1.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      run.timed_out = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::vector<char*> exec_pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& s : items) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> minimal_child_environment() {
  std::vector<std::string> env;
  for (const char* name : kPassedVariables) {
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

Result<ChildRun> run_child(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                           std::vector<std::string> env) {
  if (argv.empty()) return Err_("no program given");
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return Err{errno_message(errno)};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return Err{errno_message(e)};
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<std::string> args = argv;
  auto c_args = exec_pointers(args);
  auto c_env = exec_pointers(env);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own copies by now. With ours left open, the reads would never see the end of
  // the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return Err{errno_message(rc)};
  }

  ChildRun run;
  // Adding milliseconds::max() to the current time would overflow, so "no time-out" becomes the
  // largest time point, which remaining_ms and reap test for.
  auto deadline = timeout == kNoTimeout ? Clock::time_point::max() : Clock::now() + timeout;
  drain_pipes(out_pipe[0], err_pipe[0], deadline, run);
  close(out_pipe[0]);
  close(err_pipe[0]);
  reap(pid, deadline, run);
  return run;
}

}  // namespace tavrin
