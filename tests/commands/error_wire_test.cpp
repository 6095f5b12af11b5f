// The error values the page receives from the command bodies of the gates, the file tools,
// the tool dispatcher, the shell run and the model back ends, byte for byte: the payload
// texts with their key order, hints and retryable flags, and the plain texts that travel
// without a payload.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "gates/gate_fixture.h"
#include "gates/path_token.h"
#include "support/scoped_env.h"

namespace tavrin {
namespace {

// A bare JSON member with no comma on either side, so each use must supply the comma before it and
// the one after it, as in `"message":"Command cannot be empty.",` then this then
// `,"retryable":false}`.
constexpr const char* kValidationHint =
    R"("hint":"Use a real CLI command, e.g. command -v brew or brew install <pkg>.")";
// Lies outside the harness root. The expected payloads paste it between JSON quotes unescaped, so
// it must hold no quote, backslash or control character.
constexpr const char* kOutside = "/nonexistent-tavrin/x";

// One call and its whole error text. The text is compared for equality, so a moved key or an added
// space fails the case as surely as a wrong message does.
struct WireCase {
  const char* command;
  OJson args;
  std::string error;
};

// Each test gets a new fixture object, and with it a new harness and a new set of files, so a
// switch such as set_yolo in one test does not carry over through h_ to the next.
class ErrorWire : public ::testing::Test {
 protected:
  // Lays out one entry of each kind that the file cases need: `f` is listed and searched as if it
  // were a directory, `d` is read as if it were a file, and `fifo` is the write target that is
  // neither. h_ is declared further down but is already built when this body runs.
  ErrorWire() {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before a command looks at the file.
    std::ofstream(h_.root() / "f") << "text";
    std::filesystem::create_directory(h_.root() / "d");
    ::mkfifo((h_.root() / "fifo").c_str(), 0600);
  }

  // Runs the cases in order against the one harness, so what an earlier call changes there is
  // still in place for the later ones. The failure messages carry the command and its arguments
  // because each failure would otherwise point at the same lines of this loop.
  void expect_all(const std::vector<WireCase>& cases) {
    for (const auto& c : cases) {
      auto r = h_.call(c.command, c.args);
      // Stops before error() is read from a call that succeeded. ASSERT returns from this helper
      // only: the rest of the list is skipped, but the calling test goes on with its next
      // statement.
      ASSERT_FALSE(r.ok()) << c.command << " " << dump_compact(c.args);
      EXPECT_EQ(r.error(), c.error) << c.command << " " << dump_compact(c.args);
    }
  }
  // Gives the absolute form of a name in the root. The cases pass relative names such as `f`,
  // while the message of the list command shows the full path.
  std::string in_root(const char* name) const { return (h_.root() / name).string(); }

  testing::GateHarness h_;
};

// Most cases spoil one input at a time, so that the text shows which check answered. `sudo ls`
// alone asks for approval, with the boolean flag it is refused as unsigned, and with a token of
// the wrong form it is refused as malformed.
TEST_F(ErrorWire, ApprovalTokensAndElevation) {
  // `rm -rf x` is a risky command but not an administrative one, so the elevated scope turns it
  // down. `v1.!.y` has three parts between its dots, but `!` belongs to no base64 alphabet, and
  // the answer names the payload. `inside` is never created in the root: the path gate answers for
  // it all the same.
  expect_all({
      {"issue_hitl_approval_token", {{"command", "rm -rf x"}, {"scope", "bogus"}},
       R"({"code":"shell_validation","message":"Invalid HITL scope: bogus","detail":"Use shell_run or elevated.",)" +
           std::string(kValidationHint) + R"(,"retryable":false})"},
      {"issue_hitl_approval_token", {{"command", "  "}, {"scope", "shell"}},
       R"({"code":"shell_validation","message":"Command cannot be empty.",)" + std::string(kValidationHint) +
           R"(,"retryable":false})"},
      {"issue_hitl_approval_token", {{"command", "ls"}, {"scope", "shell"}},
       R"({"code":"safety_blocked","message":"This command does not require safety approval.","retryable":false})"},
      {"issue_hitl_approval_token", {{"command", "rm -rf x"}, {"scope", "elevated"}},
       R"({"code":"safety_blocked","message":"Elevated approval token requires an administrative command.",)"
       R"("hint":"Use shell_run scope for non-admin commands.","retryable":false})"},
      {"execute_elevated_command", {{"command", "sudo ls"}, {"hitlApproved", true}},
       R"({"code":"safety_blocked","message":"Unsigned HITL approval is not accepted.","detail":"sudo ls",)"
       R"("hint":"Approve via Sudo Gate in the app UI to obtain a signed approval token.","retryable":false})"},
      {"execute_elevated_command", {{"command", "sudo ls"}},
       R"({"code":"safety_blocked","message":"Administrative privilege escalation requested.","detail":"sudo ls",)"
       R"("hint":"Review and approve in Sudo Gate.","retryable":false})"},
      {"execute_elevated_command", {{"command", "sudo ls"}, {"approvalToken", "v1.!.y"}},
       R"({"code":"safety_blocked","message":"Malformed approval token payload.",)"
       R"("hint":"Approve the command again in Sudo Gate.","retryable":false})"},
      {"execute_elevated_command", {{"command", "ls | wc"}},
       R"({"code":"safety_blocked","message":"Elevated commands cannot chain operators (;, &&, ||, |). Run one )"
       R"(command at a time.","detail":"ls | wc","hint":"Prefer fs_write in the agent, or run elevated commands )"
       R"(manually in Terminal.","retryable":false})"},
      {"execute_elevated_command", {{"command", "-h"}},
       R"({"code":"safety_blocked","message":"Command not allowed for elevation.","detail":"-h",)"
       R"("hint":"Use agent file tools for writes, or run manually in Terminal.","retryable":false})"},
      {"issue_path_gate_token", {{"path", "/etc/hosts"}, {"scope", "bogus"}},
       R"({"code":"path_policy","message":"Invalid path scope: bogus","detail":"Use read or write.",)"
       R"("hint":"Approve the path or enable YOLO! in Settings.","retryable":false})"},
      {"issue_path_gate_token", {{"path", " "}, {"scope", "read"}},
       R"({"code":"path_policy","message":"Path cannot be empty.",)"
       R"("hint":"Approve the path or enable YOLO! in Settings.","retryable":false})"},
      {"issue_path_gate_token", {{"path", "inside"}, {"scope", "read"}},
       R"({"code":"path_policy","message":"This path is already allowed (inside workspace or YOLO mode).",)"
       R"("detail":"inside","hint":"Approve the path or enable YOLO! in Settings.","retryable":false})"},
  });
}

// The first list runs with YOLO mode off, since its outside-workspace refusals depend on that. The
// mode is switched on only for the last case.
TEST_F(ErrorWire, FileToolsAndTheirGate) {
  // Shared by the direct read and the read through the dispatcher, which proves that the
  // dispatcher adds nothing to the tool's payload and takes nothing away.
  const std::string outside_refusal =
      R"({"code":"path_policy","message":"Path is outside workspace.","detail":")" + std::string(kOutside) +
      R"(","hint":"Approve access once or enable YOLO! in Settings.","retryable":false})";
  // Similar mistakes give two forms of answer: searching in `f` yields the bare system text, while
  // listing `f` yields a payload with the full path. For the dispatcher, `{` fails as JSON, but
  // `[1]` parses and fails only because it holds no command.
  expect_all({
      {"agent_fs_read", {{"path", kOutside}}, outside_refusal},
      {"agent_fs_read", {{"path", kOutside}, {"pathApproved", true}},
       R"({"code":"path_policy","message":"Unsigned path approval is not accepted.","detail":")" +
           std::string(kOutside) +
           R"(","hint":"Approve via Path Gate in the app UI to obtain a signed approval token.","retryable":false})"},
      {"agent_fs_read", {{"path", kOutside}, {"pathApprovalToken", "pv1.!.y"}},
       R"({"code":"path_policy","message":"Malformed path token payload.",)"
       R"("hint":"Approve the path again in Path Gate.","retryable":false})"},
      {"agent_fs_read", {{"path", "d"}},
       R"({"code":"fs","message":"Path is a directory; use fs_list.","retryable":false})"},
      {"agent_fs_read", {{"path", "missing"}},
       R"({"code":"fs","message":"Failed to read file.","detail":"No such file or directory","retryable":false})"},
      {"agent_fs_list", {{"path", "f"}},
       R"({"code":"fs","message":"Not a directory: )" + in_root("f") + R"(","retryable":false})"},
      {"agent_fs_search", {{"query", "  "}},
       R"({"code":"fs","message":"Search query cannot be empty.","retryable":false})"},
      // The system's own texts travel without a payload.
      {"agent_fs_search", {{"query", "x"}, {"path", "f"}}, "Not a directory"},
      {"agent_fs_write", {{"path", "."}, {"content", "x"}}, "Is a directory"},
      {"agent_fs_write", {{"path", "fifo"}, {"content", "x"}},
       R"({"code":"fs","message":"Failed to write file.","detail":"Not a regular file (a device, pipe, socket or )"
       R"(link); only regular files are replaced.","retryable":false})"},
      // Through the dispatcher the tool's error passes on unchanged; its own refusals are plain.
      {"agent_execute_tool", {{"name", "fs_read"}, {"arguments", dump_compact(OJson{{"path", kOutside}})}},
       outside_refusal},
      {"agent_execute_tool", {{"name", "fs_write"}, {"arguments", "{}"}}, "fs_write requires path"},
      {"agent_execute_tool", {{"name", "shell"}, {"arguments", "[1]"}}, "shell_run requires command"},
      {"agent_execute_tool", {{"name", "fs_list"}, {"arguments", "{"}},
       "Invalid tool arguments JSON: EOF while parsing an object at line 1 column 1"},
  });
  // With YOLO mode on, being outside the workspace no longer explains a refusal, so the next case
  // shows that the agent's own settings stay closed to it even then.
  h_.set_yolo(true);
  // The same string is sent as the argument and expected back as the detail, so it has to be in
  // the form the tool reports, which tested_path yields.
  const std::string settings = tested_path((h_.home().data_dir() / "agent-settings.json").string(), "/").string();
  expect_all({
      {"agent_fs_write", {{"path", settings}, {"content", "{}"}},
       R"({"code":"fs","message":"The agent may not change its own settings or audit log. Change settings in the )"
       R"(Settings pane.","detail":")" + settings + R"(","retryable":false})"},
  });
}

TEST_F(ErrorWire, ShellRunAndModels) {
  // Holds for a build without the embedded engine. Two commands must give this same text: the
  // direct completion, and the planner when it is handed a ggufPath.
  const std::string engine_off =
      R"({"code":"llm","message":"Embedded GGUF inference is not enabled in this build.","detail":"Rebuild with: )"
      R"(cmake --preset default -DTAVRIN_EMBEDDED_LLM=ON (with a GGUF engine linked in). Or use Ollama.",)"
      R"("retryable":true})";
  // The deletion is refused alike when sent straight to the shell and when sent through the
  // dispatcher. The planner cases blank either the intent or the model, never both, so each text
  // belongs to one check. Errors of the `llm` code are marked retryable even when the input itself
  // is at fault, as with the blank intent.
  expect_all({
      {"shell_session_run", {{"command", "rm -rf victim"}},
       R"({"code":"safety_blocked","message":"Destructive file deletion (rm -rf/rm -f) detected.",)"
       R"("detail":"rm -rf victim","hint":"Review and approve in Sudo Gate.","retryable":false})"},
      {"shell_session_run", {{"command", " "}},
       R"({"code":"shell_validation","message":"Command cannot be empty.",)" + std::string(kValidationHint) +
           R"(,"retryable":false})"},
      {"agent_execute_tool", {{"name", "shell"}, {"arguments", R"({"command":"rm -rf victim"})"}},
       R"({"code":"safety_blocked","message":"Destructive file deletion (rm -rf/rm -f) detected.",)"
       R"("detail":"rm -rf victim","hint":"Review and approve in Sudo Gate.","retryable":false})"},
      {"embedded_llm_complete", {{"ggufPath", "m.gguf"}, {"prompt", "hi"}}, engine_off},
      {"plan_shell_command", {{"intent", "list files"}, {"model", "m"}, {"ggufPath", "p.gguf"}}, engine_off},
      {"plan_shell_command", {{"intent", " "}, {"model", "m"}},
       R"({"code":"llm","message":"Intent cannot be empty.","retryable":true})"},
      {"plan_shell_command", {{"intent", "list files"}, {"model", " "}},
       R"({"code":"llm","message":"Planner model name is not configured.","detail":"Set a planner model in )"
       R"(Settings → Agent access.","retryable":true})"},
      {"chat_completion", {{"provider", "local"}, {"model", "m"}, {"messages", OJson::array()}},
       R"({"code":"llm","message":"No messages to send.","retryable":true})"},
  });
}

// A keychain that cannot be read: its own text reaches the page as it is, through the gates.
TEST_F(ErrorWire, LockedKeychainTextPassesThroughTheGates) {
  testing::ScopedVault locked;
  // The vault reports this text as its failure, and the cases expect it behind the fixed prefix
  // `Failed to initialize keyring entry: `, with no JSON around it.
  locked.vault().fail = "the keyring is locked";
  // Both inputs do need approval, so the gates go on to the keychain. A command such as `ls` has a
  // refusal of its own and would not show the keychain's text.
  expect_all({
      {"issue_hitl_approval_token", {{"command", "rm -rf x"}, {"scope", "shell"}},
       "Failed to initialize keyring entry: the keyring is locked"},
      {"issue_path_gate_token", {{"path", kOutside}, {"scope", "read"}},
       "Failed to initialize keyring entry: the keyring is locked"},
  });
}

}  // namespace
}  // namespace tavrin
