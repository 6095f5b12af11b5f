// Drives the real tavrin-bridge program over its line transport, in a cleaned environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/json.h"
#include "core/text.h"
#include "support/bridge_child.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

// Runs one bridge process to its end with `input` as its standard input and returns what it
// printed. `args` is passed as a single argument and is not split at spaces. The status starts at
// -1, so a status that was never filled in fails the check too.
std::string run_bridge(const std::string& args, const std::string& input) {
  testing::TempDir dir;
  int status = -1;
  std::string out = testing::BridgeChild::isolated(dir.path(), dir.path()).run_raw({args}, input, &status);
  EXPECT_EQ(status, 0);
  return out;
}

TEST(Bridge, StdioAnswersPlatformInfoInDeclaredOrder) {
  std::string out = run_bridge("--stdio", "{\"id\":1,\"cmd\":\"get_platform_info\",\"args\":{}}\n");
  auto lines = split_lines(trim(out));
  ASSERT_EQ(lines.size(), 1u) << out;
  // rfind with position 0 is a "starts with" test. It pins the order of the first keys while
  // leaving the label's value open.
  EXPECT_EQ(lines[0].rfind(R"({"id":1,"ok":{"os":"linux","trayRegionLabel":)", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(R"("linuxSessionType":)"), std::string::npos);
}

// The three lines go to one process, so the last answer shows that a line that is not JSON does
// not end the session. Ids come back with their JSON type, "a" as a string and 7 as a number, and
// a request without "args" is accepted.
TEST(Bridge, StdioRefusesUnknownNamesAndKeepsIds) {
  std::string out = run_bridge("--stdio",
                               "{\"id\":\"a\",\"cmd\":\"GET_PLATFORM_INFO\",\"args\":{}}\n"
                               "not json\n"
                               "{\"id\":7,\"cmd\":\"get_platform_info\"}\n");
  EXPECT_NE(out.find(R"({"id":"a","err":"command GET_PLATFORM_INFO not found"})"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({"id":null,"err":"bad request line: )"), std::string::npos) << out;
  EXPECT_NE(out.find(R"({"id":7,"ok":{)"), std::string::npos) << out;
}

// A line the strict reader refuses still gets its id back when one can be read from it.
TEST(Bridge, StdioAnswersARefusedLineWithItsId) {
  // The cases are a key given twice inside "args", text after the object, a repeated key with no
  // id present, a line that is no object, and a line cut off in the middle. The cut line does
  // contain id 6, yet null is expected for it.
  struct Case {
    const char* line;
    const char* id;
  } cases[] = {
      {R"({"id":5,"cmd":"get_platform_info","args":{"a":1,"a":2}})", "5"},
      {R"({"id":"x","cmd":"get_platform_info"} trailing)", R"("x")"},
      {R"({"cmd":"get_platform_info","args":{},"cmd":"again"})", "null"},
      {R"([1,2])", "null"},
      {R"({"id":6,"cmd":)", "null"},
  };
  for (const auto& c : cases) {
    std::string out = run_bridge("--stdio", std::string(c.line) + "\n");
    // For the first case the output must start with {"id":5,"err":"bad request line: and the
    // reason that follows is left open.
    EXPECT_EQ(out.rfind(std::string(R"({"id":)") + c.id + R"(,"err":"bad request line: )", 0), 0u) << c.line << "\n" << out;
  }
}

TEST(Bridge, ListsRegisteredCommands) {
  std::string out = run_bridge("--list-commands", "");
  auto names = split_lines(trim(out));
  // Adding or removing a command means changing this number.
  EXPECT_EQ(names.size(), 69u);  // the whole command table
  for (const char* name : {"get_platform_info", "check_for_updates", "install_update"})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  // A name with stray white space around it would differ from its trimmed form.
  for (const auto& n : names) EXPECT_EQ(trim(n), n);
}

// A refused argument ends the bridge at once with one line and status 2, never a crash.
TEST(Bridge, RefusedArgumentsEndWithOneLineAndStatusTwo) {
  const std::string usage =
      "usage: tavrin-bridge --stdio | --http [PORT] | --list-commands [--dialog PATHS]... [--memory-keychain]";
  // `line` is the complete expected output without its newline. The port cases cover a number far
  // too large, the first one past the range (65536), a negative, trailing letters and an empty
  // value.
  struct Case {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"--http", "99999999999"}, "tavrin-bridge: --http takes a port from 0 to 65535, not \"99999999999\""},
      {{"--http", "65536"}, "tavrin-bridge: --http takes a port from 0 to 65535, not \"65536\""},
      {{"--http", "-1"}, "tavrin-bridge: --http takes a port from 0 to 65535, not \"-1\""},
      {{"--http", "80x"}, "tavrin-bridge: --http takes a port from 0 to 65535, not \"80x\""},
      {{"--http", ""}, "tavrin-bridge: --http takes a port from 0 to 65535, not \"\""},
      {{"--list-commands", "--dialog"},
       "tavrin-bridge: --dialog needs the paths of one answer, joined by ':' (empty for a cancel)"},
      {{"--stdio", "--http"},
       "tavrin-bridge: choose one of --stdio, --http and --list-commands, not --stdio and --http"},
      {{"--stdio", "extra"}, "tavrin-bridge: unknown argument \"extra\" (" + usage + ")"},
      {{"--verbose"}, "tavrin-bridge: unknown argument \"--verbose\" (" + usage + ")"},
      {{"--memory-keychain"}, usage},
      {{}, usage},
  };
  testing::TempDir dir;
  testing::BridgeChild bridge = testing::BridgeChild::isolated(dir.path(), dir.path());
  // The shell takes the words after its script as $0 and $@, and the quotes keep an empty argument
  // such as the port "" intact. `exec` puts the program in the shell's place, so the status
  // checked is the program's own.
  bridge.launcher = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1"};  // the standard error is what is checked
  for (const auto& c : cases) {
    int status = -1;
    std::string out = bridge.run_raw(c.args, "", &status);
    std::string shown = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(status, 2) << shown;
    // Compared as a whole, so a second line or any extra output fails the case.
    EXPECT_EQ(out, c.line + "\n") << shown;
  }
  // Values in order still run.
  int status = -1;
  // The empty string is the value of --dialog, which stands for a cancel, and --memory-keychain
  // after it is still read as an option.
  std::string names = bridge.run_raw({"--list-commands", "--dialog", "", "--memory-keychain"}, "", &status);
  EXPECT_NE(names.find("get_platform_info\n"), std::string::npos);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace tavrin
