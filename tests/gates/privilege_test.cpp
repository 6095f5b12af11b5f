#include "gates/privilege.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "gates/gate_fixture.h"
#include "gates/hitl_token.h"

namespace tavrin {
namespace {

using testing::FakeTokenEnv;
using testing::message_of;
using testing::payload_field;
using testing::wire;

class ElevationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("FAKE_PKEXEC_LOG", log_.c_str(), 1);
    ::unsetenv("FAKE_PKEXEC_DENY");
  }
  void TearDown() override {
    ::unsetenv("FAKE_PKEXEC_LOG");
    ::unsetenv("FAKE_PKEXEC_DENY");
    ::unsetenv("OPENAI_API_KEY");
  }
  std::string token(const std::string& command, const std::string& scope = "elevated") {
    auto t = issue_hitl_approval_token(command, scope, tokens_, {});
    EXPECT_TRUE(t.ok()) << wire(t.error());
    return t.ok() ? *t : "";
  }
  TResult<std::string> run(const std::string& command, std::optional<std::string> tok = {}, bool approved = false) {
    return execute_elevated_command(state_, command, tok, approved, env_);
  }
  // The arguments the launcher received after its own name.
  std::vector<std::string> launched() {
    std::ifstream in(log_, std::ios::binary);
    std::vector<std::string> args;
    for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
    return args;
  }

  testing::TempDir tmp_;
  std::string log_ = (tmp_.path() / "argv").string();
  FakeTokenEnv fake_;
  TokenEnv tokens_ = fake_.env();
  ElevationEnv env_{testing::source_dir() + "/tests/fixtures/fake-pkexec", &tokens_};
  HitlTokenState state_;
};

TEST_F(ElevationTest, WordsReachTheCommandAsAnArgumentVector) {
  const std::string cmd = R"(echo a"b  c\d 'e f' $HOME * sudo)";
  auto out = run(cmd, token(cmd));
  ASSERT_TRUE(out.ok()) << wire(out.error());
  EXPECT_EQ(launched(), (std::vector<std::string>{"echo", "a\"b", "c\\d", "'e", "f'", "$HOME", "*", "sudo"}));
  EXPECT_EQ(*out, "a\"b c\\d 'e f' $HOME * sudo\n");  // nothing expanded, the final line end kept
}

TEST_F(ElevationTest, OutputOfSeveralLinesComesBackAsPrinted) {
  auto out = run(R"(printf a\nb\n\n)");  // needs no approval: runs behind the prompt alone
  ASSERT_TRUE(out.ok()) << wire(out.error());
  EXPECT_EQ(*out, "a\nb\n\n");
}

TEST_F(ElevationTest, SingleCommandRules) {
  struct Case {
    std::string command;
    const char* message;
  };
  const Case cases[] = {
      {"   ", "Command cannot be empty."},
      {"echo " + std::string(3996, 'a'), "Command is too long for elevated execution."},
      {"ls\nwhoami", "Elevated commands cannot contain newlines."},
      {"ls\rwhoami", "Elevated commands cannot contain newlines."},
      {std::string("ls\0x", 4), "Elevated commands cannot contain newlines."},
      {"echo $(id)", "Elevated commands cannot contain command substitution."},
      {"echo `id`", "Elevated commands cannot contain command substitution."},
      {"echo ${HOME}", "Elevated commands cannot contain command substitution."},
      {"diff <(ls) x", "Elevated commands cannot contain command substitution."},
      {"ls; whoami", "Elevated commands cannot chain operators (;, &&, ||, |). Run one command at a time."},
      {"ls | wc", "Elevated commands cannot chain operators (;, &&, ||, |). Run one command at a time."},
      {"--user root sh", "Command not allowed for elevation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.substr(0, 40));
    auto r = run(c.command);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(message_of(r.error()), c.message);
    EXPECT_EQ(payload_field(r.error(), "code"), "safety_blocked");
  }
  auto chained = run("ls; whoami");
  EXPECT_EQ(payload_field(chained.error(), "detail"), "ls; whoami");
  EXPECT_EQ(payload_field(chained.error(), "hint"),
            "Prefer fs_write in the agent, or run elevated commands manually in Terminal.");
  EXPECT_FALSE(std::ifstream(log_).good());  // the launcher never started

  auto at_limit = run("echo " + std::string(3995, 'a'));
  ASSERT_TRUE(at_limit.ok()) << wire(at_limit.error());
  EXPECT_EQ(at_limit->size(), 3996u);
  EXPECT_TRUE(run("echo a > b & c").ok());  // redirections and a single & are words here
}

TEST_F(ElevationTest, ApprovalComesFirstAndIsConsumed) {
  auto missing = run("sudo ls");
  EXPECT_EQ(message_of(missing.error()), "Administrative privilege escalation requested.");
  auto shell_token = token("sudo ls", "shell");
  EXPECT_EQ(message_of(run("sudo ls", shell_token).error()), "Approval token scope mismatch.");
  // A refusal of the single-command rules comes after the token was spent.
  auto t = token("sudo ls; id");
  EXPECT_EQ(message_of(run("sudo ls; id", t).error()),
            "Elevated commands cannot chain operators (;, &&, ||, |). Run one command at a time.");
  EXPECT_EQ(message_of(run("sudo ls; id", t).error()), "Approval token was already used.");
}

TEST_F(ElevationTest, LauncherFailures) {
  ::setenv("FAKE_PKEXEC_DENY", "1", 1);
  auto denied = run("echo sudo", token("echo sudo"));
  EXPECT_EQ(message_of(denied.error()), "Elevated command failed.");
  EXPECT_EQ(payload_field(denied.error(), "detail"), "Error executing command as another user: Request dismissed\n");
  EXPECT_EQ(payload_field(denied.error(), "code"), "shell_execution");
  ::unsetenv("FAKE_PKEXEC_DENY");

  auto failed = run("ls /no/such/folder");
  EXPECT_EQ(message_of(failed.error()), "Elevated command failed.");
  EXPECT_NE(payload_field(failed.error(), "detail").find("No such file"), std::string::npos);

  ElevationEnv missing{"/no/such/pkexec", &tokens_};
  auto r = execute_elevated_command(state_, "ls", std::nullopt, false, missing);
  EXPECT_EQ(message_of(r.error()), "Failed to trigger administrator authentication.");
  EXPECT_EQ(payload_field(r.error(), "detail"), "No such file or directory");
  EXPECT_EQ(payload_field(r.error(), "retryable"), "true");
}

TEST_F(ElevationTest, LauncherGetsNoApiKeys) {
  ::setenv("OPENAI_API_KEY", "sk-must-not-leak", 1);
  auto out = run("env");
  ASSERT_TRUE(out.ok()) << wire(out.error());
  EXPECT_EQ(out->find("sk-must-not-leak"), std::string::npos);
  EXPECT_NE(out->find("FAKE_PKEXEC_LOG="), std::string::npos);
}

TEST(ElevationBuild, DefaultLauncherIsTheConfiguredProgram) {
  EXPECT_EQ(ElevationEnv{}.launcher, kPkexecProgram);
  EXPECT_EQ(elevation_argv("pkexec", " launchctl\tlist "), (std::vector<std::string>{"pkexec", "launchctl", "list"}));
}

}  // namespace
}  // namespace tavrin
