// A scratch application for the agent tests: the command harness with the agent commands,
// the user's shell fixed for the test, a workspace root at the scratch HOME and short run
// limits, plus helpers for a shell run, the terminal's output and the audit log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/terminal/shell_session.h"
#include "commands/registrations.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "core/text.h"
#include "gates/command_safety.h"
#include "gates/hitl_token.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"

namespace tavrin::testing {

inline ShellRunLimits short_limits() {
  ShellRunLimits l;
  l.total_min_ms = 1000;
  l.stall_min_ms = 1000;
  l.total_default_ms = 20000;
  l.stall_default_ms = 10000;
  l.start_settle = std::chrono::milliseconds(150);
  l.init_settle = std::chrono::milliseconds(50);
  l.recovery_wait = std::chrono::milliseconds(500);
  l.ready_probe = std::chrono::milliseconds(5000);  // a loaded machine's shell answers late
  return l;
}

class AgentApp : public CommandHarness {
 public:
  explicit AgentApp(const char* shell_program = "/bin/bash")
      : CommandHarness(register_agent_commands), shell_env_("SHELL", shell_program) {
    set_shell_run_limits(short_limits());
    std::lock_guard lk(state().agent_settings.mu);
    state().agent_settings.settings.workspace_root = home().home();
  }
  ~AgentApp() { shell_session_reset(state().shell_session); }

  OJson run(const std::string& command, OJson extra = OJson::object()) {
    extra["command"] = command;
    return ok("shell_session_run", std::move(extra));
  }
  // The run with the approval token the review issues when the command needs one (a
  // keychain must be in place, such as a ScopedVault).
  OJson run_approved(const std::string& command, OJson extra = OJson::object()) {
    if (check_command_safety(command, system_safety_context()).requires_hitl_approval)
      extra["approvalToken"] = issue_hitl_approval_token(command, "shell").value();
    return run(command, std::move(extra));
  }

  // Every "shell-output" chunk so far, joined.
  std::string output_stream() {
    std::string all;
    for (const auto& e : events("shell-output")) all += e.payload["chunk"].get<std::string>();
    return all;
  }

  std::vector<OJson> audit_lines() {
    std::vector<OJson> out;
    auto text = read_file(home().data_dir() / "agent-audit.jsonl");
    if (!text.ok()) return out;
    for (const auto& line : split_lines(text.value()))
      if (!line.empty()) out.push_back(parse_json_strict(line).value());
    return out;
  }

 private:
  ScopedEnv shell_env_;
};

}  // namespace tavrin::testing
