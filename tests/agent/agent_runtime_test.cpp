// The tool dispatcher and the audit log through the command table.
#include "agent/agent_runtime.h"

#include <gtest/gtest.h>

#include "agent/agent_audit.h"
#include "agent_fixture.h"

namespace tavrin::testing {
namespace {

// The arguments travel as JSON text inside a string, not as an object, so a test can send broken
// JSON. The fixed cwd makes the folder in a shell result predictable.
OJson tool_args(const std::string& name, const std::string& arguments) {
  return {{"name", name}, {"arguments", arguments}, {"cwd", std::filesystem::temp_directory_path().string()}};
}

// Runs each bad call and checks both the error text and whether the call reached the audit log.
// Text that is no JSON is refused unrecorded, while calls with parsed but unusable arguments, and
// unknown tools, leave an entry.
TEST(AgentExecuteTool, RefusalsAndTheirAuditEntries) {
  struct Case {
    std::string name;
    std::string arguments;
    std::string error;
    bool audited;
  };
  // The start of the JSON error payload. The rows that use it append the message and the remaining
  // members, so the payload is compared as a whole.
  const std::string internal = R"({"code":"internal","message":")";
  const Case cases[] = {
      {"shell", "{not json", "Invalid tool arguments JSON: ", false},
      {"shell", R"({"command": 5})", "shell_run requires command", true},
      {"shell_run", "[1]", "shell_run requires command", true},
      {"fs_read", "{}", "fs_read requires path", true},
      {"fs_write", R"({"path": 3})", "fs_write requires path", true},
      {"fs_search", R"({"path": "x"})", "fs_search requires query", true},
      {"Shell", "", internal + R"(Unknown agent tool: Shell","retryable":true})", true},
      {"  nope ", " ", internal + R"(Unknown agent tool: nope","retryable":true})", true},
  };
  for (const auto& c : cases) {
    // A new application per case, so the log holds at most the entry of this one call.
    AgentApp a;
    auto r = a.call("agent_execute_tool", tool_args(c.name, c.arguments));
    ASSERT_FALSE(r.ok()) << c.name << " " << c.arguments;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
    // An expected text that ends in a space is a prefix, because the JSON parser's own message
    // follows it. The others must match in full.
    if (c.error.back() != ' ') {
      EXPECT_EQ(r.error(), c.error);
    }
    auto audit = a.audit_lines();
    // Asserted, since the checks below read audit[0].
    ASSERT_EQ(audit.size(), c.audited ? 1u : 0u) << c.name;
    if (c.audited) {
      EXPECT_EQ(audit[0]["kind"], "tool");
      // The name is logged trimmed but the arguments as sent: "  nope " with " " gives "nope" and
      // two spaces.
      EXPECT_EQ(audit[0]["detail"], std::string(trim(c.name)) + " " + c.arguments);
    }
  }
}

// A command that exits with 1 is still an answered call: `success` is false and the data holds the
// exit code, but `error` stays null.
TEST(AgentExecuteTool, ShellToolResultWithSortedData) {
  AgentApp a;
  OJson r = a.ok("agent_execute_tool", tool_args("  shell ", R"({"command": "echo out; false", "timeout": 1})"));
  // The duration differs from run to run, so the result's own value is put into the expected text.
  // The other members are compared byte for byte, key order included.
  EXPECT_EQ(dump_compact(r),
            dump_compact(OJson{{"tool", "shell"},
                               {"success", false},
                               {"data",
                                {{"cwd", std::filesystem::temp_directory_path().string()},
                                 {"duration_ms", r["data"]["duration_ms"]},
                                 {"message", "Command failed with exit code 1."},
                                 {"saw_output", true},
                                 {"state", "failed"},
                                 {"status_code", 1},
                                 {"stderr", ""},
                                 {"stdout", "out"},
                                 {"success", false}}},
                               {"error", nullptr}}));
  auto audit = a.audit_lines();
  // One call leaves two entries: the dispatcher's with the raw arguments, then the shell's with
  // the command alone.
  ASSERT_EQ(audit.size(), 2u);
  EXPECT_EQ(audit[0]["detail"], R"(shell {"command": "echo out; false", "timeout": 1})");
  EXPECT_EQ(audit[1]["kind"], "shell_run");
  EXPECT_EQ(audit[1]["detail"], "echo out; false");
}

TEST(AgentExecuteTool, WorkspaceInfoAndATrimmedToolName) {
  AgentApp a;
  OJson info = a.ok("agent_execute_tool", tool_args("workspace_info", ""));
  EXPECT_EQ(dump_compact(info["data"]),
            dump_compact(OJson{{"shellActive", false},
                               {"shellCwd", ""},
                               {"trustMode", "standard"},
                               {"workspaceRoot", a.home().home().string()}}));
  // This run starts the shell session; before it the info showed no active shell and an empty
  // folder.
  a.run("true", {{"cwd", "/tmp"}});
  {
    // The application shares these settings, so the change is made under their mutex.
    std::lock_guard lk(a.state().agent_settings.mu);
    a.state().agent_settings.settings.yolo = true;
  }
  info = a.ok("agent_execute_tool", tool_args("workspace_info", "{}"));
  EXPECT_EQ(info["data"]["shellActive"], true);
  EXPECT_EQ(info["data"]["shellCwd"], "/tmp");
  EXPECT_EQ(info["data"]["trustMode"], "yolo");

  auto r = a.call("agent_execute_tool", tool_args("  fs_list  ", ""));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value()["tool"], "fs_list");
}

TEST(AuditLog, LinesAsDeclared) {
  AgentApp a;
  EXPECT_EQ(a.ok("append_agent_audit", {{"kind", "note"}, {"detail", "say \"hi\"\nnow"}}), OJson(nullptr));
  // 300 characters in all, 5 from "echo " and 295 from the run of x, so the 240 limit cuts it.
  std::string long_cmd = "echo " + std::string(295, 'x');
  std::string wide_cmd;
  // 300 letters of two bytes. The limit counts characters, so 240 of them, 480 bytes, must remain;
  // a cut at 240 bytes would keep just 120.
  for (int i = 0; i < 300; ++i) wide_cmd += "\xC3\xA9";
  log_shell_run(long_cmd, false, true);
  log_shell_run(wide_cmd, true, false);

  auto text = read_file(a.home().data_dir() / "agent-audit.jsonl");
  ASSERT_TRUE(text.ok());
  auto lines = split_lines(text.value());
  ASSERT_EQ(lines.size(), 4u);  // three entries, each ended by a line feed
  EXPECT_EQ(lines[3], "");
  OJson note = parse_json_strict(lines[0]).value();
  // The time stamp cannot be known beforehand, so it is taken from the line itself and the rest is
  // compared exactly.
  EXPECT_EQ(lines[0], R"({"ts":)" + std::to_string(note["ts"].get<std::uint64_t>()) +
                          R"(,"kind":"note","detail":"say \"hi\"\nnow"})");
  EXPECT_GT(note["ts"].get<std::uint64_t>(), 1700000000u);
  OJson first = parse_json_strict(lines[1]).value();
  EXPECT_EQ(first["detail"], long_cmd.substr(0, 240));
  // Starts at the "kind" member to leave the varying time stamp out.
  EXPECT_EQ(lines[1].substr(lines[1].find(",\"kind\"")),
            R"(,"kind":"shell_run","detail":")" + long_cmd.substr(0, 240) + R"(","sandboxed":false,"success":true})");
  OJson second = parse_json_strict(lines[2]).value();
  EXPECT_EQ(char_count(second["detail"].get<std::string>()), 240u);
  EXPECT_EQ(second["sandboxed"], true);
}

TEST(AuditLog, AnUnwritableDataFolderChangesNothingForCallers) {
  AgentApp a;
  // A file where the data folder's parent should be: nothing can be created below it.
  std::filesystem::create_directories(a.home().home() / ".local");
  // A plain file in place of the folder stops even root, whom permission bits would not hold back.
  ASSERT_TRUE(write_file_atomic(a.home().home() / ".local/share", "not a folder").ok());
  EXPECT_EQ(a.ok("append_agent_audit", {{"kind", "k"}, {"detail", "d"}}), OJson(nullptr));
  OJson r = a.ok("agent_execute_tool", tool_args("shell", R"({"command":"echo fine"})"));
  EXPECT_EQ(r["data"]["stdout"], "fine");
}

}  // namespace
}  // namespace tavrin::testing
