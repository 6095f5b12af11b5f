// A scratch application for the agent tests: a headless shell that records every event,
// the managed states, the agent command table, a scratch HOME, short run limits, and
// helpers to call a command and read the audit log.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agent/terminal/shell_session.h"
#include "commands/command_table.h"
#include "commands/registrations.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "core/text.h"
#include "shell/headless_shell.h"
#include "support/test_paths.h"

namespace tavrin::testing {

struct RecordedEvent {
  std::string name;
  OJson payload;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

inline ShellRunLimits short_limits() {
  ShellRunLimits l;
  l.total_min_ms = 1000;
  l.stall_min_ms = 1000;
  l.total_default_ms = 20000;
  l.stall_default_ms = 10000;
  l.start_settle = std::chrono::milliseconds(150);
  l.init_settle = std::chrono::milliseconds(50);
  l.recovery_wait = std::chrono::milliseconds(500);
  l.ready_probe = std::chrono::milliseconds(1000);
  return l;
}

class AgentApp {
 public:
  explicit AgentApp(const char* shell_program = "/bin/bash")
      : shell_env_("SHELL", shell_program),
        shell_([this](const std::string& name, const OJson& payload) { record(name, payload); }),
        app_{shell_, state_} {
    set_shell_run_limits(short_limits());
    register_agent_commands(table_);
    std::lock_guard lk(state_.agent_settings.mu);
    state_.agent_settings.settings.workspace_root = home_.home();
  }
  ~AgentApp() { shell_session_reset(state_.shell_session); }

  App& app() { return app_; }
  ManagedState& state() { return state_; }
  const ScratchHome& home() const { return home_; }
  const CommandTable& table() const { return table_; }

  CommandOutcome call(const std::string& name, OJson args = OJson::object()) {
    const CommandSpec* spec = table_.find(name);
    if (!spec) return Err{command_not_found(name)};
    return run_command(*spec, app_, args);
  }

  // The result of a call that must succeed.
  OJson ok(const std::string& name, OJson args = OJson::object()) {
    auto r = call(name, std::move(args));
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : OJson();
  }

  OJson run(const std::string& command, OJson extra = OJson::object()) {
    extra["command"] = command;
    return ok("shell_session_run", std::move(extra));
  }

  std::vector<RecordedEvent> events(const std::string& name) {
    std::lock_guard lk(mu_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  void clear_events() {
    std::lock_guard lk(mu_);
    events_.clear();
  }
  // Blocks until an event `name` whose payload has `key` == `value` arrived.
  void wait_for_event(const std::string& name, const std::string& key, const std::string& value) {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] {
      for (const auto& e : events_)
        if (e.name == name && e.payload.value(key, OJson()) == value) return true;
      return false;
    });
  }
  // Every "shell-output" chunk so far, joined.
  std::string output_stream() {
    std::string all;
    for (const auto& e : events("shell-output")) all += e.payload["chunk"].get<std::string>();
    return all;
  }

  std::vector<OJson> audit_lines() {
    std::vector<OJson> out;
    auto text = read_file(home_.data_dir() / "agent-audit.jsonl");
    if (!text.ok()) return out;
    for (const auto& line : split_lines(text.value()))
      if (!line.empty()) out.push_back(parse_json_strict(line).value());
    return out;
  }

 private:
  void record(const std::string& name, const OJson& payload) {
    {
      std::lock_guard lk(mu_);
      events_.push_back({name, payload});
    }
    cv_.notify_all();
  }

  ScratchHome home_;
  ScopedEnv shell_env_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  HeadlessShell shell_;
  ManagedState state_;
  App app_;
  CommandTable table_;
};

}  // namespace tavrin::testing
