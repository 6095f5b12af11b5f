// What the benchmark programs share: timing and medians, the one report line per goal
// ("met" or "MISSED", beside the anchor measured in the same run), and a live
// tavrin-bridge child driven over its line transport, as the interface drives the app.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "settings/env_config.h"
#include "support/test_paths.h"

namespace tavrin::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median of `runs` timed calls of `f`, in milliseconds.
template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    f();
    t.push_back(ms_since(start));
  }
  return median(t);
}

// Collects the goals of one program; exit_code() is non-zero when one was missed.
class Report {
 public:
  explicit Report(const char* program) { std::printf("%s\n", program); }
  // "  what: figure unit   anchor: figure unit   ratio R (goal <= G) met|MISSED"
  bool ratio(const std::string& what, double value, const std::string& anchor, double anchor_value, double goal,
             const char* unit = "ms") {
    double r = anchor_value > 0 ? value / anchor_value : 0;
    return line(what, value, anchor + " " + fmt(anchor_value, unit), r <= goal,
                "ratio " + fmt(r, "x") + " (goal <= " + fmt(goal, "x") + ")", unit);
  }
  // "  what: figure unit   (goal <= G unit) met|MISSED", with an optional context note.
  bool at_most(const std::string& what, double value, double goal, const char* unit = "ms",
               const std::string& note = "") {
    return line(what, value, note, value <= goal, "goal <= " + fmt(goal, unit), unit);
  }
  void note(const std::string& text) { std::printf("  %s\n", text.c_str()); }
  int exit_code() const { return missed_ ? 1 : 0; }

 private:
  static std::string fmt(double v, const char* unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, v < 10 ? "%.2f %s" : "%.1f %s", v, unit);
    return buf;
  }
  bool line(const std::string& what, double value, const std::string& context, bool met, const std::string& goal,
            const char* unit) {
    std::printf("  %-44s %12s   %-34s %s %s\n", what.c_str(), fmt(value, unit).c_str(), context.c_str(), goal.c_str(),
                met ? "met" : "MISSED");
    std::fflush(stdout);
    missed_ = missed_ || !met;
    return met;
  }
  bool missed_ = false;
};

// tavrin-bridge --stdio as a child: requests go in one a line, replies and events come back
// one a line. Events are counted (and handed to a hook when one is set); replies are
// matched by id.
class BridgeProcess {
 public:
  explicit BridgeProcess(const std::filesystem::path& home, std::map<std::string, std::string> extra_env = {}) {
    std::map<std::string, std::string> env = {{"HOME", home.string()},
                                              {"XDG_DATA_HOME", (home / ".local/share").string()},
                                              {"XDG_CACHE_HOME", (home / ".cache").string()},
                                              {"PATH", "/usr/bin:/bin"},
                                              {"SHELL", "/bin/bash"},
                                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
    for (auto n : kCloudApiKeyVars) env[std::string(n)] = "";
    for (auto& [k, v] : extra_env) env[k] = v;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bridge = testing::bridge_path();
    std::string cwd = home.string();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::abort();
    std::fflush(stdout);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(127);
      char* argv[] = {bridge.data(), const_cast<char*>("--stdio"), nullptr};
      ::execve(bridge.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~BridgeProcess() {
    ::close(to_);
    char buf[65536];
    while (::read(from_, buf, sizeof buf) > 0) {
    }
    ::close(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Sends a request and returns its id.
  int send(const std::string& cmd, const OJson& args) {
    int id = ++last_id_;
    std::string line = "{\"id\":" + std::to_string(id) + ",\"cmd\":" + json_quote(cmd) + ",\"args\":" +
                       dump_compact(args) + "}\n";
    std::size_t off = 0;
    while (off < line.size()) {
      ssize_t n = ::write(to_, line.data() + off, line.size() - off);
      if (n <= 0) std::abort();
      off += static_cast<std::size_t>(n);
    }
    return id;
  }
  // The reply line of request `id`, reading (and counting) events until it arrives.
  std::string wait_reply(int id) {
    for (;;) {
      if (auto it = replies_.find(id); it != replies_.end()) {
        std::string r = std::move(it->second);
        replies_.erase(it);
        return r;
      }
      if (!read_more()) return "";
    }
  }
  std::string call(const std::string& cmd, const OJson& args = OJson::object()) { return wait_reply(send(cmd, args)); }
  // A reply that must be a success: its "ok" value as text; aborts the program otherwise.
  std::string ok(const std::string& cmd, const OJson& args = OJson::object()) {
    std::string r = call(cmd, args);
    std::string head = "\"ok\":";
    auto at = r.find(head);
    if (at == std::string::npos || r.find("\"err\":") < at) {
      std::fprintf(stderr, "%s failed: %.300s\n", cmd.c_str(), r.c_str());
      std::exit(2);
    }
    return r.substr(at + head.size(), r.size() - at - head.size() - 1);
  }

  // When the reply of `id` was read (the reply must have been waited for).
  Clock::time_point arrived_at(int id) const { return arrived_.at(id); }

  std::size_t event_count() const { return events_; }
  std::size_t event_bytes() const { return event_bytes_; }
  void on_event(std::function<void(const std::string& line)> hook) { hook_ = std::move(hook); }

  // The child's peak resident memory so far (VmHWM), in MB.
  double peak_rss_mb() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
  }

 private:
  bool read_more() {
    char buf[1 << 16];
    ssize_t n = ::read(from_, buf, sizeof buf);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (;;) {
      auto nl = pending_.find('\n', start);
      if (nl == std::string::npos) break;
      take_line(std::string_view(pending_).substr(start, nl - start));
      start = nl + 1;
    }
    pending_.erase(0, start);
    return true;
  }
  void take_line(std::string_view line) {
    if (line.rfind("{\"event\":", 0) == 0) {
      ++events_;
      event_bytes_ += line.size() + 1;
      if (hook_) hook_(std::string(line));
      return;
    }
    if (line.rfind("{\"id\":", 0) == 0) {
      int id = std::atoi(std::string(line.substr(6, 12)).c_str());
      replies_[id] = std::string(line);
      arrived_[id] = Clock::now();
    }
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int last_id_ = 0;
  std::string pending_;
  std::map<int, std::string> replies_;
  std::map<int, Clock::time_point> arrived_;
  std::size_t events_ = 0, event_bytes_ = 0;
  std::function<void(const std::string&)> hook_;
};

}  // namespace tavrin::bench
