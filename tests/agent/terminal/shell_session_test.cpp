// The persistent shell through the command table, in a real pseudo-terminal, for both
// shells the product starts (bash and zsh).
#include "agent/terminal/shell_session.h"

#include <gtest/gtest.h>

#include "agent/terminal/shell_protocol.h"
#include "agent/agent_fixture.h"
#include "commands/command_runner.h"

namespace tavrin::testing {
namespace {

// Runs real commands through the command table and checks the JSON reply: state, exit status,
// output, directory and message. The parameterised tests run once per shell, with a new app and
// temporary folder for each test. Runs within one test share the app's session as long as they ask
// for the directory the shell is in, so several tests end with a plain echo to show that a
// timeout, a stall or a dead shell does not spoil the next run. The unparameterised tests cover
// the control commands, refused arguments and the choice of default shell.
class ShellSession : public ::testing::TestWithParam<const char*> {
 protected:
  AgentApp a{GetParam()};
  TempDir dir;
};

// Dropping the first five characters turns "/bin/bash" into "bash"; test names may not contain a
// slash.
INSTANTIATE_TEST_SUITE_P(Shells, ShellSession, ::testing::Values("/bin/bash", "/bin/zsh"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

// The expected success and saw_output values are derived from state and stdout_text, so a row
// cannot contradict itself.
struct RunCase {
  const char* command;
  const char* state;
  int status;
  const char* stdout_text;
  const char* message;
};

TEST_P(ShellSession, RunsCommandsAndReportsTheirExitStatus) {
  // The parentheses in the sixth row matter: exit in a subshell sets status 7 and leaves the
  // session running, while a bare exit would end it. Expected output has no final line feed and no
  // colour codes, so "\033[31mred\033[0m\n" comes back as "red".
  const RunCase cases[] = {
      {"echo hello", "completed", 0, "hello", "Command completed successfully."},
      {"  echo trimmed  ", "completed", 0, "trimmed", "Command completed successfully."},
      {"true", "completed", 0, "", "Command completed successfully."},
      {"false", "failed", 1, "", "Command failed with exit code 1."},
      {"echo 'a b'", "completed", 0, "a b", "Command completed successfully."},
      {"printf 'one\\ntwo\\n'; exit_code=7; (exit $exit_code)", "failed", 7, "one\ntwo", "Command failed with exit code 7."},
      {"echo caf\xC3\xA9 \xE2\x9C\x93", "completed", 0, "caf\xC3\xA9 \xE2\x9C\x93", "Command completed successfully."},
      {"printf '\\033[31mred\\033[0m\\n'", "completed", 0, "red", "Command completed successfully."},
  };
  for (const auto& c : cases) {
    OJson r = a.run(c.command, {{"cwd", dir.path().string()}});
    EXPECT_EQ(r["state"], c.state) << c.command;
    EXPECT_EQ(r["success"], std::string(c.state) == "completed") << c.command;
    EXPECT_EQ(r["status_code"], c.status) << c.command;
    EXPECT_EQ(r["stdout"], c.stdout_text) << c.command;
    EXPECT_EQ(r["saw_output"], std::string(c.stdout_text) != "") << c.command;
    EXPECT_EQ(r["stderr"], "") << c.command;
    EXPECT_EQ(r["message"], c.message) << c.command;
    EXPECT_EQ(r["cwd"], dir.path().string()) << c.command;
  }
  OJson last = a.run("true", {{"cwd", dir.path().string()}});
  // Collecting the keys in iteration order pins the order of the reply's fields as well as their
  // names.
  std::vector<std::string> keys;
  for (auto it = last.begin(); it != last.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "success", "stdout", "stderr", "status_code", "cwd",
                                            "duration_ms", "saw_output", "message"}));
}

TEST_P(ShellSession, StateAndDirectoryCarryOverToTheNextRun) {
  OJson first = a.run("cd /tmp && export TAVRIN_TEST_MARK=kept", {{"cwd", dir.path().string()}});
  EXPECT_EQ(first["state"], "completed");
  // The reply gives the directory where the command left the shell, not the one the run asked for.
  EXPECT_EQ(first["cwd"], "/tmp");
  EXPECT_EQ(a.ok("shell_session_status")["cwd"], "/tmp");

  // The request must name /tmp, where the shell now is; asking for the first run's directory again
  // would start a new shell and lose the variable. The ":-gone" default makes an unset variable
  // print a visible word.
  OJson second = a.run("pwd && echo ${TAVRIN_TEST_MARK:-gone}", {{"cwd", "/tmp"}});
  EXPECT_EQ(second["stdout"], "/tmp\nkept");

  // Another directory starts a new shell there: the variable is gone.
  OJson third = a.run("pwd && echo ${TAVRIN_TEST_MARK:-gone}", {{"cwd", dir.path().string()}});
  EXPECT_EQ(third["stdout"], dir.path().string() + "\ngone");
}

TEST_P(ShellSession, TotalTimeoutInterruptsAndLeavesAUsableSession) {
  // A timeoutMs of 1 is raised to a full second, which is why the message says 1s and the duration
  // must reach 1000 ms.
  OJson r = a.run("echo before; sleep 600", {{"cwd", dir.path().string()}, {"timeoutMs", 1}});
  EXPECT_EQ(r["state"], "timeout");
  EXPECT_EQ(r["success"], false);
  // A run that ends without an exit status reports -1, a value no real status from 0 to 255 can
  // equal.
  EXPECT_EQ(r["status_code"], -1);
  EXPECT_EQ(r["stdout"], "before");
  EXPECT_EQ(r["message"], "Command timed out after 1s. Partial terminal output was captured.");
  EXPECT_GE(r["duration_ms"].get<std::uint64_t>(), 1000u);

  OJson next = a.run("echo after", {{"cwd", dir.path().string()}});
  EXPECT_EQ(next["state"], "completed");
  EXPECT_EQ(next["stdout"], "after");
}

TEST_P(ShellSession, WaitingForInputEndsStalled) {
  // The stall limit measures silence, not total time, and read prints nothing while it waits for
  // the terminal.
  OJson r = a.run("read x", {{"cwd", dir.path().string()}, {"stallMs", 1}});
  EXPECT_EQ(r["state"], "stalled");
  EXPECT_EQ(r["status_code"], -1);
  EXPECT_EQ(r["message"],
            "Command appears stalled \xE2\x80\x94 no new terminal output (may be waiting for password or input).");
  // A read still waiting would swallow this command as its input, so the output shows that it was
  // ended.
  EXPECT_EQ(a.run("echo after", {{"cwd", dir.path().string()}})["stdout"], "after");
}

TEST_P(ShellSession, PrintedMarkerTextCannotEndARunEarly) {
  // The command assembles the marker words at run time (the plausibility check refuses
  // them written out), claims a directory and an exit status, then keeps working.
  OJson r = a.run(
      "printf '%s%s\\n%s%s\\n%s%s\\n' __TAV RIN_START__ __TAV RIN_CWD__/etc __TAV RIN_EXIT__7; sleep 0.3; "
      "echo really-done",
      {{"cwd", dir.path().string()}});
  EXPECT_EQ(r["state"], "completed");
  EXPECT_EQ(r["status_code"], 0);
  // The imitation marker lines are also left out of the captured output.
  EXPECT_EQ(r["stdout"], "really-done");
  EXPECT_EQ(r["cwd"], dir.path().string());
}

TEST_P(ShellSession, ProgressEventsRunStartedRunningThenFinal) {
  a.run("echo streamed; false", {{"cwd", dir.path().string()}});
  auto progress = a.events("shell-run-progress");
  // The size is asserted because the checks below index three elements. The number of output
  // events is left open, since it depends on how the reads fall.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(dump_compact(progress[0].payload),
            R"({"command":"echo streamed; false","phase":"started","exit_code":null,"message":null})");
  EXPECT_EQ(dump_compact(progress[1].payload),
            R"({"command":"echo streamed; false","phase":"running","exit_code":null,"message":null})");
  EXPECT_EQ(dump_compact(progress[2].payload),
            R"({"command":"echo streamed; false","phase":"failed","exit_code":1,"message":"Command failed with exit code 1."})");
  auto output = a.events("shell-output");
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.front().payload.begin().key(), "chunk");
  EXPECT_EQ(output.front().payload["stream"], "stdout");
  // The joined stream is searched because one word may be spread over two chunks.
  EXPECT_NE(a.output_stream().find("streamed"), std::string::npos);
}

TEST_P(ShellSession, MultiByteTextSurvivesReadBoundaries) {
  // 40,000 bytes of two-byte characters after an odd-length prefix: some 4096-byte reads
  // end inside a character.
  OJson r = a.run("printf x; yes \xC3\xA9 | head -n 20000 | tr -d '\\n'", {{"cwd", dir.path().string()}});
  std::string expected = "x";
  for (int i = 0; i < 20000; ++i) expected += "\xC3\xA9";
  // A plain truth check keeps a failure from printing two 40,001-byte strings.
  EXPECT_TRUE(r["stdout"] == expected) << "stdout differs, " << r["stdout"].get<std::string>().size() << " bytes";
  // These bytes encode U+FFFD, the usual replacement for a broken sequence. Events are checked
  // apart from stdout because they are sent while the output is still arriving.
  EXPECT_EQ(a.output_stream().find("\xEF\xBF\xBD"), std::string::npos) << "a character was split";
}

TEST_P(ShellSession, AShellThatExitsIsReportedAndReplaced) {
  // This exit ends the session's own shell before it can print the exit marker, so the state is
  // "incomplete" and not "failed" with status 3.
  OJson r = a.run("exit 3", {{"cwd", dir.path().string()}});
  EXPECT_EQ(r["state"], "incomplete");
  EXPECT_EQ(r["message"],
            "Terminal output did not include an exit status marker. The shell session ended; the next command "
            "starts a new shell.");
  // Status must be read before the next run, which starts a new shell.
  EXPECT_EQ(a.ok("shell_session_status")["active"], false);
  EXPECT_EQ(a.run("echo fresh", {{"cwd", dir.path().string()}})["stdout"], "fresh");
}

TEST_P(ShellSession, AJobThatIgnoresCtrlCIsStoppedSoTheSessionStaysUsable) {
  // An ignored signal stays ignored across exec, so Ctrl-C stops neither sh nor its sleep. The
  // session's shell has no such trap and can survive, so the message does not speak of closing it.
  OJson r = a.run("sh -c 'trap \"\" INT; sleep 600'", {{"cwd", dir.path().string()}, {"timeoutMs", 1}});
  EXPECT_EQ(r["state"], "timeout");
  // Stopping the job can add to the one-second limit, so the expected seconds come from the
  // reported duration, rounded down: 2300 ms reads as 2s.
  EXPECT_EQ(r["message"], "Command timed out after " + std::to_string(r["duration_ms"].get<std::uint64_t>() / 1000) +
                              "s. Partial terminal output was captured.");
  EXPECT_EQ(a.run("echo alive", {{"cwd", dir.path().string()}})["stdout"], "alive");
}

TEST_P(ShellSession, AShellThatIgnoresCtrlCIsClosedAndSaysSo) {
  // The shell itself ignores Ctrl-C and keeps busy: it can never answer again.
  OJson r = a.run("trap '' INT; while :; do :; done", {{"cwd", dir.path().string()}, {"timeoutMs", 1}});
  EXPECT_EQ(r["state"], "timeout");
  EXPECT_EQ(r["message"],
            "Command timed out after " + std::to_string(r["duration_ms"].get<std::uint64_t>() / 1000) +
                "s. Partial terminal output was captured. The shell did not return to its prompt after Ctrl-C, so "
                "it was closed; the next command starts a new shell.");
  EXPECT_EQ(a.ok("shell_session_status")["active"], false);
  EXPECT_EQ(a.run("echo alive", {{"cwd", dir.path().string()}})["stdout"], "alive");
}

TEST_P(ShellSession, TheShellGetsNoApiKeys) {
  const char* names[] = {"DeepSeek_API_KEY", "DEEPSEEK_API_KEY", "deepseek_api_key", "OPENAI_API_KEY",
                         "CLOUD_API_KEY"};
  // The guards must stay alive until the run, because the shell takes its environment when that
  // first run starts it.
  std::vector<std::unique_ptr<ScopedEnv>> keys;
  for (const char* n : names) keys.push_back(std::make_unique<ScopedEnv>(n, "sk-test-secret-value"));
  // Without this control variable, a shell given an empty environment would also pass the check
  // for the secret.
  ScopedEnv harmless("TAVRIN_TEST_VISIBLE", "visible");
  OJson r = a.run("env", {{"cwd", dir.path().string()}});
  std::string out = r["stdout"];
  // Searching for the value also catches a key that reaches the shell under another name.
  EXPECT_EQ(out.find("sk-test-secret-value"), std::string::npos);
  EXPECT_NE(out.find("TAVRIN_TEST_VISIBLE=visible"), std::string::npos);
  EXPECT_NE(out.find("TERM=xterm-256color"), std::string::npos);
  EXPECT_NE(out.find("COLORTERM=truecolor"), std::string::npos);
}

TEST_P(ShellSession, EndlessOutputKeepsTheBufferBounded) {
  auto limits = short_limits();
  // The command prints 2,000,000 two-byte lines, about 4 MB, against a buffer of 65,536 bytes.
  limits.buffer_limit = 64 * 1024;
  set_shell_run_limits(limits);
  OJson r = a.run("yes | head -n 2000000; echo tail-line", {{"cwd", dir.path().string()}});
  EXPECT_EQ(r["state"], "completed");
  std::string out = r["stdout"];
  EXPECT_LE(out.size(), limits.buffer_limit);
  // Calling rfind with position 0 tests for a prefix: the trimming notice comes first and counts
  // towards the limit.
  EXPECT_EQ(out.rfind(std::string(kTrimmedNotice) + "\n", 0), 0u);
  // The last 11 characters are "y", a line feed and the nine of "tail-line", so trimming drops the
  // oldest output and keeps the newest.
  EXPECT_EQ(out.substr(out.size() - 11), "y\ntail-line");
}

TEST_P(ShellSession, InterruptReachesARunningCommandPastTheQueue) {
  // The runner returns at once and delivers the reply through a callback, which leaves this thread
  // free to interrupt; the mutex and condition variable hand the reply over.
  CommandRunner runner(a.table(), a.app());
  std::mutex mu;
  std::condition_variable cv;
  std::optional<CommandReply> reply;
  ASSERT_TRUE(runner.invoke("shell_session_run", {{"command", "sleep 600"}, {"cwd", dir.path().string()}},
                            [&](CommandReply r) {
                              std::lock_guard lk(mu);
                              reply = std::move(r);
                              cv.notify_all();
                            }));
  // Interrupting with no session does nothing, so the test waits until the command is running.
  ASSERT_TRUE(a.wait_for_event("shell-run-progress", "phase", "running"));
  ASSERT_TRUE(runner.invoke("shell_session_interrupt", OJson::object(), [](CommandReply) {}));
  std::unique_lock lk(mu);
  // If the interrupt queued behind the run, sleep 600 would outlast this wait. The predicate also
  // covers a reply that came before the wait began.
  ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return reply.has_value(); }));
  ASSERT_TRUE(reply->ok()) << reply->error();
  OJson r = parse_json_strict(reply->value()).value();
  EXPECT_EQ(r["state"], "incomplete");
  EXPECT_EQ(r["message"], "Command was interrupted before it finished.") << dump_compact(OJson(a.output_stream()));
  lk.unlock();
  EXPECT_EQ(a.run("echo after", {{"cwd", dir.path().string()}, {"timeoutMs", 30000}})["stdout"], "after")
      << dump_compact(OJson(a.output_stream()));
}

TEST_P(ShellSession, ALongCommandArrivesWhole) {
  // Longer than a terminal line buffer, with quotes to escape along the way.
  std::string words;
  // Quoting for the run script turns each ' into four characters, so a word grows from 4 bytes to
  // 10 and the 450 words from 1800 to 4500.
  for (int i = 0; i < 450; ++i) words += "'a' ";
  OJson r = a.run("echo " + words + "| wc -w", {{"cwd", dir.path().string()}});
  EXPECT_EQ(r["state"], "completed");
  // Some versions of wc pad the count with spaces, hence the trim.
  EXPECT_EQ(std::string(trim(r["stdout"].get<std::string>())), "450");
}

TEST(ShellSessionControl, StatusResetAndInterruptWithAndWithoutASession) {
  AgentApp a;
  TempDir dir;
  // Without a session, interrupt and reset succeed and return null; they are not errors.
  EXPECT_EQ(a.ok("shell_session_interrupt"), OJson(nullptr));
  EXPECT_EQ(a.ok("shell_session_reset"), OJson(nullptr));
  // Before a first run, status reports the shell and directory that would be used by default.
  EXPECT_EQ(dump_compact(a.ok("shell_session_status")),
            dump_compact(OJson{{"active", false}, {"shell", "/bin/bash"}, {"cwd", default_cwd().string()}}));
  a.run("true", {{"cwd", dir.path().string()}});
  EXPECT_EQ(dump_compact(a.ok("shell_session_status")),
            dump_compact(OJson{{"active", true}, {"shell", "/bin/bash"}, {"cwd", dir.path().string()}}));
  EXPECT_EQ(a.ok("shell_session_interrupt"), OJson(nullptr));
  EXPECT_EQ(a.ok("shell_session_reset"), OJson(nullptr));
  EXPECT_EQ(a.ok("shell_session_status")["active"], false);
}

TEST(ShellSessionControl, RefusedCommandsStartNothingAndLogNothing) {
  AgentApp a;
  struct Refusal {
    OJson args;
    std::string error;
  };
  // This tail starts with a comma and closes the object, so the expected strings below leave their
  // JSON open. Wrongly typed arguments give a plain sentence instead.
  const std::string hint = R"(,"hint":"Use a real CLI command, e.g. command -v brew or brew install <pkg>.","retryable":false})";
  const Refusal cases[] = {
      {{{"command", "   "}}, R"({"code":"shell_validation","message":"Command cannot be empty.")" + hint},
      {{{"command", "Please list my folders"}},
       R"({"code":"shell_validation","message":"Not a valid shell command: \"Please list my folders\"","detail":"Use a real CLI line, not English prose (e.g. command -v brew).")" +
           hint},
      {{{"command", "echo hi"}, {"timeoutMs", 1.5}},
       "invalid args `timeoutMs` for command `shell_session_run`: invalid type: floating point `1.5`, expected u64"},
      {{{"command", "echo hi"}, {"stallMs", -1}},
       "invalid args `stallMs` for command `shell_session_run`: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    auto r = a.call("shell_session_run", c.args);
    ASSERT_FALSE(r.ok()) << dump_compact(c.args);
    EXPECT_EQ(r.error(), c.error);
  }
  // Refusal comes before a shell is started or an audit line is written.
  EXPECT_EQ(a.ok("shell_session_status")["active"], false);
  EXPECT_TRUE(a.audit_lines().empty());
}

TEST(ShellSessionControl, DefaultShellFollowsTheShellVariable) {
  {
    // Each block's guard ends with its scope, so the SHELL values do not mix.
    ScopedEnv env("SHELL", "/bin/zsh");
    auto sh = default_shell();
    EXPECT_EQ(sh.program, "/bin/zsh");
    // This option makes zsh skip the user's start-up files, which could otherwise bring back a
    // prompt or print text into the session.
    EXPECT_EQ(sh.args, std::vector<std::string>{"-f"});
    EXPECT_EQ(sh.init_line,
              "unsetopt PROMPT_SP 2>/dev/null; export PS1=''; export RPROMPT=''; stty -echo 2>/dev/null; true");
  }
  {
    ScopedEnv env("SHELL", "/usr/bin/bash");
    auto sh = default_shell();
    // The bash options are chosen for /usr/bin/bash too, not just for /bin/bash.
    EXPECT_EQ(sh.args, (std::vector<std::string>{"--noprofile", "--norc"}));
    EXPECT_NE(sh.init_line.find("unset HISTFILE"), std::string::npos);
    EXPECT_NE(sh.init_line.find("PS2=''"), std::string::npos);
  }
  {
    // A null value leaves SHELL unset, which exercises the fallback.
    ScopedEnv env("SHELL", nullptr);
    EXPECT_EQ(default_shell().program, "/bin/zsh");  // installed here
  }
}

}  // namespace
}  // namespace tavrin::testing
