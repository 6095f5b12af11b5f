// What the terminal view receives: the output filter on its own, the script form of a
// run, and the "shell-output" events of real bash and zsh sessions, which must carry
// what the commands printed and nothing of the session's machinery.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "agent/agent_fixture.h"
#include "agent/terminal/shell_protocol.h"
#include "agent/terminal/view_filter.h"
#include "commands/command_runner.h"

namespace tavrin::testing {
namespace {

const RunMarkers kM{"0123abcd", "4567ef89"};

TerminalViewFilter run_filter() {
  TerminalViewFilter f;
  for (const auto& m : {kM.start(), kM.cwd(), kM.exit()}) f.add_marker(m);
  return f;
}

TEST(TerminalViewFilter, ShowsWhatTheCommandPrintedWhereverTheReadsSplit) {
  const std::string s = kM.start(), c = kM.cwd(), e = kM.exit();
  struct Case {
    std::string stream;
    std::string shown;
  } cases[] = {
      {s + "\r\nhello\r\n" + c + "/tmp\r\n" + e + "0\r\n", "hello\r\n"},
      {"before\r\n" + s + "\r\n\x1b[31mred\x1b[0m\r\n" + c + "/\r\n" + e + "1\r\nafter", "before\r\n\x1b[31mred\x1b[0m\r\nafter"},
      {s + "\r\nno line end" + c + "/x\r\n" + e + "0\r\n", "no line end"},
      // Marker words with another token, or cut short, are the command's own text.
      {s + "\r\n__TAVRIN_CWD__ffff0000ffff0000/etc\r\n__TAVRIN_STA\r\n" + c + "/\r\n" + e + "0\r\n",
       "__TAVRIN_CWD__ffff0000ffff0000/etc\r\n__TAVRIN_STA\r\n"},
      {"__" + s.substr(0, 10) + "\r\n", "__" + s.substr(0, 10) + "\r\n"},
  };
  for (const auto& k : cases) {
    TerminalViewFilter whole = run_filter();
    std::string out;
    whole.feed(k.stream, out);
    // A tail that might begin a marker waits for more; a line feed settles it.
    whole.feed("\n", out);
    EXPECT_EQ(out, k.shown + "\n") << k.stream;
    for (std::size_t cut = 0; cut <= k.stream.size(); ++cut) {
      TerminalViewFilter split = run_filter();
      std::string parts;
      split.feed(k.stream.substr(0, cut), parts);
      split.feed(k.stream.substr(cut), parts);
      split.feed("\n", parts);
      EXPECT_EQ(parts, k.shown + "\n") << "cut at " << cut << " of " << k.stream;
    }
  }
}

TEST(TerminalViewFilter, PassesEverythingUntilItKnowsAMarkerAndForgetsOldOnes) {
  TerminalViewFilter f;
  std::string out;
  f.feed(kM.start() + "\n", out);
  EXPECT_EQ(out, kM.start() + "\n");
  for (std::size_t i = 0; i <= TerminalViewFilter::kRemembered; ++i) f.add_marker(kM.ready() + std::to_string(i));
  out.clear();
  f.feed(kM.ready() + "0\nkept\n" + kM.ready() + "1\n", out);
  EXPECT_EQ(out, kM.ready() + "0\nkept\n");
}

TEST(ShellProtocol, ARunIsAScriptAndAShortCallLine) {
  std::string script = build_run_script(kM, "/work/it's", "echo 'a b'");
  EXPECT_EQ(script,
            "__tavrin_end() { __tavrin_ec=$?; printf '__TAVRIN_CWD__%s%s%s\\n__TAVRIN_EXIT__%s%s%s\\n' \"$1\" \"$2\" "
            "\"$PWD\" \"$1\" \"$2\" \"$__tavrin_ec\"; }\n"
            "printf '__TAVRIN_START__%s%s\\n' '0123abcd' '4567ef89'; cd '/work/it'\\''s' 2>/dev/null || true\n"
            "eval 'echo '\\''a b'\\'''\n");
  std::string line = build_call_line(kM, "/tmp/tavrin-shell-x/run");
  EXPECT_EQ(line, ". '/tmp/tavrin-shell-x/run'; __tavrin_end '0123abcd' '4567ef89'");
  for (const auto& marker : {kM.start(), kM.cwd(), kM.exit(), kM.token()}) {
    EXPECT_EQ(line.find(marker), std::string::npos) << marker;
    EXPECT_EQ(script.find(marker), std::string::npos) << marker;
  }
}

class ShellStream : public ::testing::TestWithParam<const char*> {
 protected:
  AgentApp a{GetParam()};
  TempDir dir;

  OJson run(const std::string& command, OJson extra = OJson::object()) {
    extra["cwd"] = dir.path().string();
    return a.run(command, std::move(extra));
  }
  // The events so far, joined, with the terminal's line ends turned back into "\n".
  std::string shown() { return replace_all(a.output_stream(), "\r\n", "\n"); }
};

INSTANTIATE_TEST_SUITE_P(Shells, ShellStream, ::testing::Values("/bin/bash", "/bin/zsh"),
                         [](const auto& info) { return std::string(info.param).substr(5); });

TEST_P(ShellStream, EventsCarryExactlyWhatTheCommandPrinted) {
  // The first run also starts the session: its prompt and start-up lines are not shown.
  EXPECT_EQ(run("printf 'a\\033[31mred\\033[0m\\n'")["state"], "completed");
  EXPECT_EQ(shown(), "a\x1b[31mred\x1b[0m\n");
  run("true");
  EXPECT_EQ(shown(), "a\x1b[31mred\x1b[0m\n");
  a.clear_events();
  run("printf 'no line end'");
  run("echo out; echo err >&2; false");
  EXPECT_EQ(shown(), "no line endout\nerr\n");
}

TEST_P(ShellStream, NoMachineryReachesTheViewWhateverTheRunDoes) {
  run("echo 'quoted '\\''text'\\'''");
  std::string words;
  for (int i = 0; i < 200; ++i) words += " w" + std::to_string(i);
  run("echo" + words);
  run("echo before; sleep 600", {{"timeoutMs", 1}});
  run("read x", {{"stallMs", 1}});
  run("cd / && pwd");
  run("echo after", {{"cwd", "/"}});
  const std::string all = shown();
  for (const char* noise : {"__TAVRIN", "__tavrin", "printf '", "eval ", "2>/dev/null", "\x1b[?2004"})
    EXPECT_EQ(all.find(noise), std::string::npos) << noise << " in " << dump_compact(OJson(all));
  for (const char* text : {"quoted 'text'\n", "w0 w1 w2", "before\n", "/\n", "after\n"})
    EXPECT_NE(all.find(text), std::string::npos) << text << " not in " << dump_compact(OJson(all));
}

// The page follows a run's output from its "started" event to its final one: an
// interrupted run's output must all come before its final event, and the next run's own
// output after its "started".
TEST_P(ShellStream, AnInterruptedFloodEndsBeforeItsFinalEventAndLeavesTheNextRunClean) {
  CommandRunner runner(a.table(), a.app());
  std::mutex mu;
  std::condition_variable cv;
  std::optional<CommandReply> reply;
  ASSERT_TRUE(runner.invoke("shell_session_run", {{"command", "yes"}, {"cwd", dir.path().string()}}, [&](CommandReply r) {
    std::lock_guard lk(mu);
    reply = std::move(r);
    cv.notify_all();
  }));
  ASSERT_TRUE(a.wait_for_event("shell-run-progress", "phase", "running"));
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       a.output_stream().find("y\r\ny\r\n") == std::string::npos;) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "yes printed nothing";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(runner.invoke("shell_session_interrupt", OJson::object(), [](CommandReply) {}));
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(60), [&] { return reply.has_value(); }));
    ASSERT_TRUE(reply->ok()) << reply->error();
  }
  EXPECT_EQ(run("echo after-yes")["stdout"], "after-yes");

  // The events in order, each run's output between its "started" and its final event.
  std::vector<std::string> runs;  // the output of each run's window
  std::string between;            // output outside any window
  bool open = false;
  for (const auto& e : a.all_events()) {
    if (e.name == "shell-run-progress") {
      std::string phase = e.payload["phase"];
      if (phase == "started") runs.emplace_back(), open = true;
      else if (phase != "running") open = false;
    } else if (e.name == "shell-output") {
      (open ? runs.back() : between) += e.payload["chunk"].get<std::string>();
    }
  }
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NE(runs[0].find("y\r\n"), std::string::npos);
  EXPECT_EQ(between, "");
  EXPECT_EQ(replace_all(runs[1], "\r\n", "\n"), "after-yes\n");
}

TEST_P(ShellStream, WithoutARunScriptTheWholeWrapperLineIsTyped) {
  // No temporary folder can be made under /proc: every run types the wrapper line.
  ScopedEnv tmp("TMPDIR", "/proc/self");
  OJson r = run("echo 'a b'; printf 'c\\n'");
  EXPECT_EQ(r["state"], "completed");
  EXPECT_EQ(r["stdout"], "a b\nc");
  EXPECT_EQ(run("cd /tmp && pwd")["cwd"], "/tmp");
  EXPECT_EQ(shown(), "a b\nc\n/tmp\n");
}

}  // namespace
}  // namespace tavrin::testing
