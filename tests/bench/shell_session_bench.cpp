// The persistent shell through the bridge, as the interface drives it, against anchors
// measured in the same run:
// - a warm `true` against a fresh `bash -c true` (goals: 0.15x in bash, 0.3x in zsh);
// - a 2 KB command against a 20-byte one in the same session (goal: 2x, both shells);
// - 10 MB of output against a plain pseudo-terminal reader of the same output (goal:
//   1.2x), and the bridge's peak memory meanwhile (goal: under 64 MB).
#include <pty.h>
#include <spawn.h>

#include <string>
#include <vector>

#include "bench/bench_support.h"

extern char** environ;

using namespace tavrin;
using namespace tavrin::bench;

namespace {

const std::string kBulk = "yes 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ | head -c 10000000";

// One `bash -c script`, waited for.
double spawn_bash(const std::string& script) {
  auto t = Clock::now();
  std::string a0 = "/bin/bash", a1 = "-c", a2 = script;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/bash", nullptr, nullptr, argv, environ) != 0) std::exit(2);
  int status = 0;
  waitpid(pid, &status, 0);
  return ms_since(t);
}

// `bash -c script` in a fresh pseudo-terminal, read to its end by a plain loop.
double pty_reader(const std::string& script, std::size_t& bytes) {
  auto t = Clock::now();
  struct winsize ws {24, 120, 0, 0};
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid == 0) {
    ::execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::vector<char> buf(65536);
  bytes = 0;
  for (;;) {
    ssize_t n = ::read(master, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes += static_cast<std::size_t>(n);
  }
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return ms_since(t);
}

struct Session {
  BridgeProcess bridge;
  std::string cwd;
  Session(const testing::ScratchHome& home, const std::string& shell, const std::string& cwd)
      : bridge(home.home(), {{"SHELL", shell}}), cwd(cwd) {
    run("true");  // starts the shell
  }
  double run(const std::string& command) {
    auto t = Clock::now();
    std::string r = bridge.ok("shell_session_run", {{"command", command}, {"cwd", cwd}});
    double ms = ms_since(t);
    if (r.find("\"state\":\"completed\"") == std::string::npos) {
      std::fprintf(stderr, "run of %.40s did not complete: %.300s\n", command.c_str(), r.c_str());
      std::exit(2);
    }
    return ms;
  }
  double median_run(int rounds, const std::string& command) {
    return median_ms(rounds, [&] { run(command); });
  }
};

}  // namespace

int main() {
  testing::ScratchHome home;
  testing::TempDir dir;
  Report report("shell_session_bench");
  const int rounds = 41;

  std::vector<double> fresh_runs;
  for (int i = 0; i < rounds; ++i) fresh_runs.push_back(spawn_bash("true"));
  const double fresh = median(fresh_runs);

  // 20 bytes, and 2,000 (the longest command the plausibility check lets through).
  const std::string small = "true -- 012345678901";
  std::string big = "true --";
  while (big.size() < 1980) big += " word" + std::to_string(big.size() % 97) + "'quoted'";
  big += " " + std::string(2000 - big.size() - 1, 'x');

  for (const char* shell : {"/bin/bash", "/bin/zsh"}) {
    Session s(home, shell, dir.path().string());
    const std::string name = std::string(shell).substr(5);
    const double warm = s.median_run(rounds, "true");
    report.ratio("warm `true` in " + name, warm, "fresh `bash -c true`", fresh, name == "bash" ? 0.15 : 0.3);
    // Taken in turns, so a change of the machine's load falls on both alike.
    std::vector<double> small_runs, big_runs;
    for (int i = 0; i < rounds; ++i) {
      small_runs.push_back(s.run(small));
      big_runs.push_back(s.run(big));
    }
    report.ratio("2 KB command in " + name, median(big_runs), "20-byte command", median(small_runs), 2.0);
  }

  // In turns as well: the machine's load moves by more than the difference measured.
  std::size_t bytes = 0;
  std::vector<double> plain_runs, bulk_runs;
  Session s(home, "/bin/bash", dir.path().string());
  for (int i = 0; i < 9; ++i) {
    plain_runs.push_back(pty_reader(kBulk, bytes));
    bulk_runs.push_back(s.run(kBulk));
  }
  report.ratio("10 MB through shell_session_run", median(bulk_runs), "plain terminal reader", median(plain_runs), 1.2);
  report.at_most("bridge peak memory", s.bridge.peak_rss_mb(), 64.0, "MB",
                 std::to_string(s.bridge.event_count() / 10) + " events a run");
  return report.exit_code();
}
