// The command approval inside real shell runs (a pseudo-terminal shell), reached through
// the command table the way the page reaches it.
#include <gtest/gtest.h>

#include <fstream>

#include "gates/gate_fixture.h"

namespace tavrin {
namespace {

using testing::message_of;

class ShellApprovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    victim_ = h_.root() / "victim";
    std::filesystem::create_directories(victim_ / "inner");
  }
  void TearDown() override { (void)h_.call("shell_session_reset", OJson::object()); }

  CommandOutcome shell_run(const std::string& command, OJson token = nullptr, OJson approved = nullptr) {
    return h_.call("shell_session_run", {{"command", command}, {"cwd", h_.root().string()}, {"timeoutMs", 20000},
                                        {"stallMs", 10000}, {"hitlApproved", approved}, {"approvalToken", token}});
  }
  std::string issue(const std::string& command, const std::string& scope) {
    auto t = h_.call("issue_hitl_approval_token", {{"command", command}, {"scope", scope}});
    EXPECT_TRUE(t.ok()) << t.error();
    return t.ok() ? t->get<std::string>() : "";
  }
  std::vector<std::string> audit_kinds() {
    std::vector<std::string> kinds;
    std::ifstream log(h_.home().data_dir() / "agent-audit.jsonl");
    for (std::string l; std::getline(log, l);) kinds.push_back(parse_json_strict(l).take()["kind"]);
    return kinds;
  }

  testing::GateHarness h_;
  std::filesystem::path victim_;
};

TEST_F(ShellApprovalTest, FlaggedCommandRunsOnlyWithItsToken) {
  auto refused = shell_run("rm -rf victim");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(message_of(refused.error()), "Destructive file deletion (rm -rf/rm -f) detected.");
  EXPECT_EQ(message_of(shell_run("rm -rf victim", nullptr, true).error()), "Unsigned HITL approval is not accepted.");
  EXPECT_TRUE(std::filesystem::exists(victim_));
  EXPECT_TRUE(audit_kinds().empty());  // refused before anything ran

  std::string token = issue("rm -rf victim", "shell");
  EXPECT_EQ(message_of(shell_run("rm -rf  victim", token).error()), "Approval token does not match this command.");
  auto ran = shell_run("  rm -rf victim ", token);
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ((*ran)["state"], "completed");
  EXPECT_FALSE(std::filesystem::exists(victim_));
  EXPECT_EQ(message_of(shell_run("rm -rf victim", token).error()), "Approval token was already used.");
  EXPECT_EQ(audit_kinds(), (std::vector<std::string>{"shell_run"}));
}

TEST_F(ShellApprovalTest, DispatcherPassesTheTokenToTheRun) {
  auto call = [&](OJson token) {
    return h_.call("agent_execute_tool", {{"name", "shell_run"}, {"arguments", R"({"command":"rm -rf victim"})"},
                                         {"hitlApproved", nullptr}, {"approvalToken", token},
                                         {"pathApprovalToken", nullptr}, {"pathApproved", nullptr},
                                         {"cwd", h_.root().string()}});
  };
  EXPECT_EQ(message_of(call(nullptr).error()), "Destructive file deletion (rm -rf/rm -f) detected.");
  EXPECT_TRUE(std::filesystem::exists(victim_));
  auto ok = call(issue("rm -rf victim", "shell_run"));
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ((*ok)["success"], true);
  EXPECT_FALSE(std::filesystem::exists(victim_));
  EXPECT_EQ(audit_kinds(), (std::vector<std::string>{"tool", "tool", "shell_run"}));
}

TEST_F(ShellApprovalTest, LineBreakFormIsRefusedWithoutItsToken) {
  // The second line is a command of its own; the run is refused before the shell sees either.
  const std::string command = "echo hi\nrm -rf victim";
  auto refused = shell_run(command);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(message_of(refused.error()), "Destructive file deletion (rm -rf/rm -f) detected.");
  EXPECT_TRUE(std::filesystem::exists(victim_ / "inner"));
  EXPECT_TRUE(audit_kinds().empty());

  auto ran = shell_run(command, issue(command, "shell"));
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_FALSE(std::filesystem::exists(victim_));
}

TEST_F(ShellApprovalTest, OwnSettingsNeedTheirToken) {
  const std::string command = "cat " + (h_.home().data_dir() / "agent-settings.json").string();
  auto refused = shell_run(command);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(message_of(refused.error()), "Command touches Tavrin's own settings, keys or records.");
  auto safety = h_.call("check_command_safety", {{"command", command}});
  ASSERT_TRUE(safety.ok()) << safety.error();
  EXPECT_EQ((*safety)["danger_reason"], "Command touches Tavrin's own settings, keys or records.");
}

TEST_F(ShellApprovalTest, UnflaggedCommandNeedsNoToken) {
  auto ran = shell_run("echo fine");
  ASSERT_TRUE(ran.ok()) << ran.error();
  EXPECT_EQ((*ran)["stdout"], "fine");
  auto refused = h_.call("issue_hitl_approval_token", {{"command", "echo fine"}, {"scope", "shell"}});
  EXPECT_EQ(message_of(refused.error()), "This command does not require safety approval.");
}

}  // namespace
}  // namespace tavrin
