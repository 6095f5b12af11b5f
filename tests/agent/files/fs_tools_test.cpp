/*
 * Exercises the agent's file tools (list, read, write, search) against a scratch workspace, with
 * the path rules that guard them. Most tests go through the fixture's `tool`, which sends a call
 * to the dispatcher as a model would and leaves the data as its result and the error text in
 * `error_`. Some call the direct commands instead, and one runs the search in a child process
 * without root's rights. Search results are checked against plain reference scans or the folder's
 * own walk order, since that order is not sorted.
 */
#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "agent/files/agent_fs.h"
#include "core/text.h"
#include "gates/gate_fixture.h"
#include "support/scoped_env.h"

namespace tavrin {
namespace {

using testing::message_of;
using testing::payload_field;

// Creates missing parent folders and replaces earlier content. The temporary stream closes at the
// end of its statement, so the bytes are on file before a tool is called.
void write_bytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Reads without newline translation. A file that cannot be opened gives an empty string, not an
// error.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FsToolsTest : public ::testing::Test {
 protected:
  // One model tool call through the dispatcher (a "pathApprovalToken" key of `arguments`
  // travels as the command's argument); the tool's data, or the error text in `error_`.
  OJson tool(const std::string& name, const OJson& arguments) {
    // A copy, because the token is taken out below. It must not stay among the model's arguments,
    // which the dispatcher also writes to the audit log.
    OJson model_args = arguments;
    OJson token = model_args.contains("pathApprovalToken") ? model_args["pathApprovalToken"] : OJson();
    model_args.erase("pathApprovalToken");
    auto r = h_.call("agent_execute_tool", {{"name", name}, {"arguments", dump_compact(model_args)},
                                           {"hitlApproved", nullptr}, {"approvalToken", nullptr},
                                           {"pathApprovalToken", token}, {"pathApproved", nullptr},
                                           {"cwd", nullptr}});
    // Set by every call, so `error_` speaks of the latest one and is empty after a success.
    error_ = r.ok() ? "" : r.error();
    // A failed call yields null; tests of a refusal ignore it and look at `error_`.
    if (!r.ok()) return OJson();
    EXPECT_EQ((*r)["tool"], name);
    EXPECT_EQ((*r)["success"], true);
    EXPECT_TRUE((*r)["error"].is_null());
    return (*r)["data"];
  }
  fs::path root() const { return h_.root(); }

  testing::GateHarness h_;
  std::string error_;
};

TEST_F(FsToolsTest, ListSortsByBytesAndShowsEverything) {
  // The names separate byte order from alphabetical order: '.' is 0x2E, 'B' 0x42, 'a' 0x61, and
  // "é" starts with 0xC3 and so comes last. Folders are not grouped first.
  for (const char* n : {"a", "B", "é", ".hidden", "ab", "Z"}) write_bytes(root() / n, "12345");
  fs::create_directories(root() / "dir");
  fs::create_symlink(root() / "dir", root() / "link-to-dir");
  OJson r = tool("fs_list", OJson::object());
  EXPECT_EQ(r["path"], root().string());
  std::vector<std::string> names;
  for (auto& e : r["entries"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B", "Z", "a", "ab", "dir", "link-to-dir", "é"}));
  // The dispatcher's data has its keys sorted; the direct command lists the same entry as name,
  // isDir, size.
  EXPECT_EQ(dump_compact(r["entries"][0]), R"({"isDir":false,"name":".hidden","size":5})");
  EXPECT_EQ(r["entries"][5]["isDir"], true);
  EXPECT_EQ(r["entries"][6]["isDir"], false);  // a link is listed as itself

  tool("fs_list", {{"path", "a"}});
  EXPECT_EQ(message_of(error_), "Not a directory: " + (root() / "a").string());
  EXPECT_EQ(payload_field(error_, "code"), "fs");
  tool("fs_list", {{"path", "../"}});
  EXPECT_EQ(message_of(error_), "Path is outside workspace.");
}

// The direct commands keep the order in which their members are declared, unlike the dispatcher's
// sorted data, so whole texts are compared.
TEST_F(FsToolsTest, DirectCommandsKeepDeclaredKeyOrder) {
  write_bytes(root() / "a.txt", "one\ntwo\n");
  struct Case {
    const char* command;
    OJson args;
    std::string expected;
  };
  const std::string a = (root() / "a.txt").string();
  // The rows share one folder and run in order: the listing must come before the write, or b.txt
  // would show up in it.
  const Case cases[] = {
      {"agent_fs_list", {{"path", nullptr}, {"pathApprovalToken", nullptr}, {"pathApproved", nullptr}},
       R"({"path":")" + root().string() + R"(","entries":[{"name":"a.txt","isDir":false,"size":8}]})"},
      {"agent_fs_read", {{"path", "a.txt"}},
       R"({"path":")" + a + R"(","content":"one\ntwo\n","truncated":false,"binary":false})"},
      {"agent_fs_search", {{"query", "TWO"}, {"path", "."}},
       R"({"query":"TWO","matches":[{"path":")" + a + R"(","line":2,"text":"two"}]})"},
      {"agent_fs_write", {{"path", "b.txt"}, {"content", "xyz"}},
       R"({"path":")" + (root() / "b.txt").string() + R"(","bytesWritten":3})"},
  };
  for (const auto& c : cases) {
    auto r = h_.call(c.command, c.args);
    ASSERT_TRUE(r.ok()) << c.command << ": " << r.error();
    EXPECT_EQ(dump_compact(*r), c.expected);
  }
  EXPECT_FALSE(h_.call("agent_fs_write", {{"path", "b.txt"}}).ok());  // content is required here
}

// Arguments of the wrong type count as missing: an error for a required one, the default for an
// optional one. Refused calls are logged as well.
TEST_F(FsToolsTest, DispatcherArgumentsAndAudit) {
  tool("fs_read", {{"path", 5}});
  EXPECT_EQ(error_, "fs_read requires path");
  tool("fs_search", OJson::object());
  EXPECT_EQ(error_, "fs_search requires query");
  tool("fs_write", {{"content", "x"}});
  EXPECT_EQ(error_, "fs_write requires path");
  // An optional argument of another type counts as absent: the root is listed.
  EXPECT_EQ(tool("fs_list", {{"path", 7}})["path"], root().string());
  tool("fs_write", {{"path", "a.md"}, {"content", "h\xC3\xA9"}});
  tool("fs_write", {{"path", "../out.md"}, {"content", "x"}});

  // Each log line becomes "kind: detail", which leaves out the time stamp.
  std::vector<std::string> lines;
  std::ifstream log(h_.home().data_dir() / "agent-audit.jsonl");
  for (std::string l; std::getline(log, l);) {
    auto j = parse_json_strict(l).take();
    lines.push_back(j["kind"].get<std::string>() + ": " + j["detail"].get<std::string>());
  }
  const std::string a = (root() / "a.md").string();
  // Seven entries for six calls: the write that succeeds adds its own, with 3 bytes for "h" and
  // the two-byte "é". The refused write to ../out.md adds none beyond the dispatcher's.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"(tool: fs_read {"path":5})", "tool: fs_search {}", R"(tool: fs_write {"content":"x"})",
                       R"(tool: fs_list {"path":7})", "tool: fs_write {\"path\":\"a.md\",\"content\":\"h\xC3\xA9\"}",
                       "fs_write: " + a + " (3 bytes)", R"(tool: fs_write {"path":"../out.md","content":"x"})"}));
}

// A trust change shows at the next call, and without a shell run the session fields stay false and
// empty.
TEST_F(FsToolsTest, WorkspaceInfo) {
  h_.set_yolo(true);
  OJson r = tool("workspace_info", OJson::object());
  EXPECT_EQ(dump_compact(r), R"({"shellActive":false,"shellCwd":"","trustMode":"yolo","workspaceRoot":")" +
                                 root().string() + R"("})");
}

TEST_F(FsToolsTest, ReadLimitsAndBinaryDetection) {
  const std::string limit(kFsReadLimit, 'a');
  // One byte longer than the limit. The cut leaves the first byte of "é" alone, which is no valid
  // UTF-8 and is shown as U+FFFD.
  std::string cut = std::string(kFsReadLimit - 1, 'b') + "\xC3\xA9";  // "é" across the limit
  // The NUL is byte 8193, the first that no longer makes a file binary, so the text comes back
  // with the NUL in it.
  std::string late_nul = std::string(8192, 'c') + '\0' + "tail";
  struct Case {
    const char* name;
    std::string bytes;
    std::string content;
    bool truncated;
    bool binary;
  };
  // The byte strings with a NUL at the start give their length, since a C string would end there.
  // A binary file's message names its full size, and its `truncated` stays false.
  const Case cases[] = {
      {"exactly the limit", limit, limit, false, false},
      {"one byte over", limit + "z", limit, true, false},
      {"character cut by the limit", cut, std::string(kFsReadLimit - 1, 'b') + "\xEF\xBF\xBD", true, false},
      {"NUL only at byte 8193", late_nul, late_nul, false, false},
      {"leading NUL", std::string("\0abcdefghi", 10), "(binary file, 10 bytes \xE2\x80\x94 not shown)", false, true},
      {"big binary keeps its size", std::string(1'000'000, '\0'), "(binary file, 1000000 bytes \xE2\x80\x94 not shown)",
       false, true},
      {"invalid UTF-8 replaced", "ok\xFFok", "ok\xEF\xBF\xBDok", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, so no content can linger from the case before.
    write_bytes(root() / "f.txt", c.bytes);
    OJson r = tool("fs_read", {{"path", "f.txt"}});
    ASSERT_EQ(error_, "");
    EXPECT_EQ(r["path"], (root() / "f.txt").string());
    EXPECT_EQ(r["content"].get<std::string>(), c.content);
    EXPECT_EQ(r["truncated"], c.truncated);
    EXPECT_EQ(r["binary"], c.binary);
  }
}

TEST_F(FsToolsTest, ReadRefusesWhatIsNoRegularFile) {
  fs::create_directories(root() / "d");
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  struct Case {
    const char* path;
    bool yolo;
    const char* message;
  };
  // /dev/zero is tried in yolo because the standard mode would refuse it as outside the workspace
  // before the file's type came into play.
  const Case cases[] = {
      {"d", false, "Path is a directory; use fs_list."},
      {"pipe", false, "Failed to read file."},  // returns at once: no writer is waited for
      {"/dev/zero", true, "Failed to read file."},
      {"missing.txt", false, "Failed to read file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    h_.set_yolo(c.yolo);
    tool("fs_read", {{"path", c.path}});
    EXPECT_EQ(message_of(error_), c.message);
  }
  // The general message is the same for several causes; the `detail` member carries the system's
  // reason.
  tool("fs_read", {{"path", "missing.txt"}});
  EXPECT_EQ(payload_field(error_, "detail"), "No such file or directory");
}

TEST_F(FsToolsTest, WriteCreatesFoldersAndReplacesAtomically) {
  OJson r = tool("fs_write", {{"path", "notes/today.md"}, {"content", "h\xC3\xA9llo"}});
  ASSERT_EQ(error_, "");
  // 6 bytes for five characters: one for "h", two for "é", three for "llo".
  EXPECT_EQ(dump_compact(r), R"({"bytesWritten":6,"path":")" + (root() / "notes/today.md").string() + R"("})");
  EXPECT_EQ(read_bytes(root() / "notes/today.md"), "h\xC3\xA9llo");

  // Longer than what replaces it: if the old bytes were overwritten in place without truncating, a
  // tail of x would remain.
  write_bytes(root() / "script.sh", std::string(10000, 'x'));
  ::chmod((root() / "script.sh").c_str(), 0750);
  tool("fs_write", {{"path", "script.sh"}, {"content", "short"}});
  EXPECT_EQ(read_bytes(root() / "script.sh"), "short");
  struct stat st {};
  ::stat((root() / "script.sh").c_str(), &st);
  // The replacement is a new file renamed over the old one, so the old mode has to be carried over
  // to keep the script executable.
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  for (auto& e : fs::directory_iterator(root())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();

  // The dispatcher takes a missing content as empty text, whereas the direct command refuses the
  // call.
  tool("fs_write", {{"path", "empty.txt"}});
  EXPECT_EQ(read_bytes(root() / "empty.txt"), "");
  tool("fs_write", {{"path", "notes"}, {"content", "x"}});
  EXPECT_EQ(error_, "Is a directory");
  EXPECT_TRUE(fs::is_directory(root() / "notes"));
}

// A write replaces regular files only: a pipe, a device or a socket at the path stays as it
// is, in every trust mode (the atomic rename would otherwise put a file in its place).
TEST_F(FsToolsTest, WriteRefusesWhatIsNoRegularFile) {
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  std::vector<std::string> names = {"pipe"};
  // Making a device node needs privileges, so the device joins the list only where mknod succeeds;
  // the pipe is tested in either case.
  if (::mknod((root() / "full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0) names.push_back("full");
  for (bool yolo : {false, true}) {
    h_.set_yolo(yolo);
    for (const auto& name : names) {
      SCOPED_TRACE(name + (yolo ? " in yolo" : ""));
      // lstat describes the entry itself. The mode includes the file type and st_rdev the device
      // number, so a regular file put in its place would show in the comparison below.
      struct stat before {};
      ::lstat((root() / name).c_str(), &before);
      tool("fs_write", {{"path", (root() / name).string()}, {"content", "x"}});
      EXPECT_EQ(message_of(error_), "Failed to write file.");
      EXPECT_EQ(payload_field(error_, "detail"),
                "Not a regular file (a device, pipe, socket or link); only regular files are replaced.");
      struct stat after {};
      ::lstat((root() / name).c_str(), &after);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
  }
  for (auto& e : fs::directory_iterator(root())) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// The agent's file tools cannot raise its own trust: the data folder (settings, audit log)
// is never part of the workspace, even when the workspace root (HOME by default) holds it.
TEST_F(FsToolsTest, TheAgentCannotRaiseItsOwnTrust) {
  // Resolved first, so that paths built from it compare equal to resolved ones even if the scratch
  // folder lies behind a link.
  const fs::path home = fs::canonical(h_.home().home());
  h_.set_root(home);
  const fs::path data = h_.home().data_dir();
  const fs::path settings = data / "agent-settings.json", audit = data / "agent-audit.jsonl";
  // A settings document that would open the whole file system and switch to yolo. It is written
  // again at the end with a token, to show that it does take effect when the user allows it.
  const std::string raise = dump_compact(OJson{{"workspaceRoot", "/"}, {"trustMode", "yolo"}, {"homeDir", home.string()},
                                               {"commandPlannerEnabled", false}, {"commandPlannerModel", "m"},
                                               {"commandPlannerUseChatLocalModel", false}, {"commandPlannerGgufPath", ""}});
  // Asks the application for its current mode rather than reading the file, so it shows what is in
  // force.
  auto trust = [&] { return (*h_.call("get_agent_settings", OJson::object()))["trustMode"].get<std::string>(); };

  // Standard: the settings file and the audit log need a path token like any outside path.
  tool("fs_write", {{"path", settings.string()}, {"content", raise}});
  EXPECT_EQ(message_of(error_), "Path is in the application's data folder.");
  EXPECT_EQ(payload_field(error_, "code"), "path_policy");
  EXPECT_FALSE(fs::exists(settings));
  // The log grows with every call, refused ones included, so afterwards its beginning is compared
  // and not its whole content.
  std::string record = read_bytes(audit);
  tool("fs_write", {{"path", audit.string()}, {"content", "clean\n"}});
  EXPECT_EQ(message_of(error_), "Path is in the application's data folder.");
  EXPECT_EQ(read_bytes(audit).substr(0, record.size()), record) << "the record was rewritten";
  tool("fs_read", {{"path", settings.string()}});
  EXPECT_EQ(payload_field(error_, "code"), "path_policy");
  EXPECT_EQ(trust(), "standard");
  tool("fs_read", {{"path", "/etc/hostname"}});
  EXPECT_EQ(message_of(error_), "Path is outside workspace.");

  // Yolo: everything opens but the two files that decide and record what the agent does.
  h_.set_yolo(true);
  for (const fs::path& p : {settings, audit}) {
    tool("fs_write", {{"path", p.string()}, {"content", raise}});
    EXPECT_EQ(message_of(error_),
              "The agent may not change its own settings or audit log. Change settings in the Settings pane.");
    EXPECT_EQ(payload_field(error_, "code"), "fs");
  }
  EXPECT_FALSE(fs::exists(settings));
  // Other files in the data folder do open in yolo; the refusal above covers the settings and the
  // audit log.
  tool("fs_write", {{"path", (data / "knowledge" / "note.md").string()}, {"content", "kept"}});
  EXPECT_EQ(error_, "");
  // Back to the standard mode, where the path is refused without a token. In yolo the token would
  // not help.
  h_.set_yolo(false);

  // A token the user gave for exactly this write is honoured in the standard mode.
  auto token = h_.call("issue_path_gate_token", {{"path", settings.string()}, {"scope", "write"}});
  ASSERT_TRUE(token.ok()) << token.error();
  tool("fs_write", {{"path", settings.string()}, {"content", raise}, {"pathApprovalToken", *token}});
  EXPECT_EQ(error_, "");

  // Settings changed from outside the agent's tools take effect at the next reload.
  EXPECT_EQ(trust(), "yolo");
  // The same path was refused as outside the workspace further up, so the loaded mode now reaches
  // the path check too.
  EXPECT_EQ(tool("fs_read", {{"path", "/etc/hostname"}})["path"], "/etc/hostname");
}

// A search from inside the workspace never walks into the data folder below it.
TEST_F(FsToolsTest, SearchDoesNotEnterTheDataFolder) {
  const fs::path home = fs::canonical(h_.home().home());
  h_.set_root(home);
  // Moves the data folder to a name without a leading dot. The default one lies below .local,
  // which a search skips as hidden, and the test would then pass without the rule it is about.
  testing::ScopedEnv data_home("XDG_DATA_HOME", (home / "appdata").string());
  write_bytes(home / "appdata/com.tavrinstudio.tavrin/tavrin/chats/secret.md", "private needle");
  write_bytes(home / "notes/todo.md", "public needle");
  OJson r = tool("fs_search", {{"query", "needle"}});
  ASSERT_EQ(r["matches"].size(), 1u) << r.dump();
  EXPECT_EQ(r["matches"][0]["path"], (home / "notes/todo.md").string());
  // Naming the folder outright is refused with an error, while the search passes it over quietly.
  tool("fs_list", {{"path", "appdata/com.tavrinstudio.tavrin"}});
  EXPECT_EQ(message_of(error_), "Path is in the application's data folder.");
}

TEST_F(FsToolsTest, WriteNeverLeavesTheWorkspaceThroughALink) {
  fs::path outside = h_.home().path() / "outside";
  fs::create_directories(outside);
  // The target does not exist, so the check must work out where the link would create a file, not
  // merely whether the path exists.
  fs::create_symlink(outside / "planted.txt", root() / "dangling");
  fs::create_symlink(outside, root() / "out");
  for (const char* p : {"dangling", "out/new.txt", "../x.txt"}) {
    SCOPED_TRACE(p);
    tool("fs_write", {{"path", p}, {"content", "x"}});
    EXPECT_EQ(message_of(error_), "Path is outside workspace.");
  }
  // Each refusal must come before anything is created, folders included.
  EXPECT_TRUE(fs::is_empty(outside));

  // A read token does not open a write.
  auto token = h_.call("issue_path_gate_token", {{"path", (outside / "a.txt").string()}, {"scope", "fs_read"}});
  ASSERT_TRUE(token.ok()) << token.error();
  tool("fs_write", {{"path", (outside / "a.txt").string()}, {"content", "x"}, {"pathApprovalToken", *token}});
  EXPECT_EQ(message_of(error_), "Path approval token scope mismatch.");
  // A write token does, once.
  token = h_.call("issue_path_gate_token", {{"path", (outside / "a.txt").string()}, {"scope", "write"}});
  // Kept in a variable because the second call must carry the very same token.
  OJson args = {{"path", (outside / "a.txt").string()}, {"content", "x"}, {"pathApprovalToken", *token}};
  tool("fs_write", args);
  EXPECT_EQ(error_, "");
  EXPECT_EQ(read_bytes(outside / "a.txt"), "x");
  tool("fs_write", args);
  EXPECT_EQ(message_of(error_), "Path approval token was already used.");
}

TEST_F(FsToolsTest, SearchMatchesAndLimits) {
  write_bytes(root() / "log.txt", "ok\nan error here\r\nERROR again\nError\nnone\n");
  write_bytes(root() / "uni.txt", "\xC3\x89" "COLE error\n");  // "ÉCOLE error"
  write_bytes(root() / "long.txt", std::string(100, 'x') + "error" + std::string(195, 'y') + "\n");
  // The query is trimmed before matching, and the trimmed form is what the answer repeats.
  OJson r = tool("fs_search", {{"query", "  Error "}});
  ASSERT_EQ(error_, "");
  EXPECT_EQ(r["query"], "Error");
  // Grouped by file, since the order between files depends on the folder; within a file the lines
  // must be in order.
  std::map<std::string, std::vector<std::pair<int, std::string>>> found;
  for (auto& m : r["matches"])
    found[fs::path(m["path"].get<std::string>()).filename()].push_back({m["line"], m["text"]});
  using Lines = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(found["log.txt"], (Lines{{2, "an error here"}, {3, "ERROR again"}, {4, "Error"}}));
  EXPECT_EQ(found["uni.txt"], (Lines{{1, "\xC3\x89" "COLE error"}}));
  // The line has 100 + 5 + 195 = 300 characters. The cut at 200 leaves the 100 x, the match and 95
  // y.
  EXPECT_EQ(found["long.txt"], (Lines{{1, std::string(100, 'x') + "error" + std::string(95, 'y')}}));

  OJson u = tool("fs_search", {{"query", "\xC3\xA9" "cole"}});  // "école" finds "ÉCOLE"
  ASSERT_EQ(u["matches"].size(), 1u);

  tool("fs_search", {{"query", " \t "}});
  EXPECT_EQ(message_of(error_), "Search query cannot be empty.");
  tool("fs_search", {{"query", " "}, {"path", "/etc"}});
  EXPECT_EQ(message_of(error_), "Path is outside workspace.");  // the gate speaks first
  // The search takes folders alone; a file as `path` is an error even inside the workspace.
  tool("fs_search", {{"query", "x"}, {"path", "log.txt"}});
  EXPECT_EQ(error_, "Not a directory");
}

// Letters next to the ASCII letter ranges ("@[`{"), at every offset of an eight-byte
// block, against a plain line-by-line reference.
TEST_F(FsToolsTest, SearchAgreesWithAPlainScanAtEveryOffset) {
  // '@' and '[' enclose A to Z, '`' and '{' enclose a to z. Folding case by setting bit 0x20
  // without a range check would turn '@' (0x40) into '`' (0x60) and '[' into '{', and so find
  // false matches.
  const std::string alphabet = "aAzZ@[`{mM ";
  std::string body;
  // A fixed seed and a simple generator give the same text on every run, so a failure can be
  // repeated.
  std::uint32_t seed = 7;
  for (int line = 0; line < 400; ++line) {
    // Lengths run from 1 to 23, so matches fall at varying distances from the start of an
    // eight-byte block.
    int len = 1 + static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 23;
    for (int i = 0; i < len; ++i) body += alphabet[((seed = seed * 1103515245 + 12345) >> 16) % alphabet.size()];
    body += '\n';
  }
  write_bytes(root() / "mix.txt", body);
  for (std::string q : {"az", "Z@", "[", "`m", "{a", "MZ", "a a", "@@"}) {
    std::string lq = q;
    // The cast matters: tolower is undefined for a negative char. Lower-casing byte by byte is
    // enough because the alphabet is ASCII.
    for (char& c : lq) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<int> want;
    int n = 0;
    for (const auto& l : split_lines(body)) {
      ++n;
      std::string ll = l;
      for (char& c : ll) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Stops at 80 like the search, so both lists end at the same match.
      if (ll.find(lq) != std::string::npos && want.size() < 80) want.push_back(n);
    }
    std::vector<int> got;
    OJson r = tool("fs_search", {{"query", q}});
    for (auto& m : r["matches"]) got.push_back(m["line"]);
    EXPECT_EQ(got, want) << q;
  }
}

TEST_F(FsToolsTest, SearchStopsAtEightyMatchesOfTwoHundredCharacters) {
  std::string many;
  // 120 matching lines, more than the 80 allowed, each of 304 characters and so longer than the
  // 200 kept.
  for (int i = 0; i < 120; ++i) many += "hit " + std::string(300, 'h') + "\n";
  write_bytes(root() / "many.txt", many);
  OJson r = tool("fs_search", {{"query", "HIT"}});
  ASSERT_EQ(r["matches"].size(), 80u);
  EXPECT_EQ(r["matches"][79]["line"], 80);
  EXPECT_EQ(r["matches"][0]["text"].get<std::string>().size(), 200u);
  // Characters, not bytes: a line of two-byte letters keeps 200 of them.
  std::string accented;
  for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";
  // 303 characters in 603 bytes. The 200 kept are "hit" and 197 letters, 397 bytes in all.
  write_bytes(root() / "many.txt", "hit" + accented + "\n");
  r = tool("fs_search", {{"query", "hit"}});
  ASSERT_EQ(r["matches"].size(), 1u);
  EXPECT_EQ(char_count(r["matches"][0]["text"].get<std::string>()), 200u);
}

// Depth first, in the order the folders yield their entries.
void walk_order(const fs::path& dir, std::vector<std::string>& files) {
  DIR* d = ::opendir(dir.c_str());
  // A failed ASSERT returns from the function, which works in void functions only; the names
  // therefore come back through `files`.
  ASSERT_NE(d, nullptr);
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Skipped, or the recursion would go round in the same folder or climb to its parent.
    if (name == "." || name == "..") continue;
    if (fs::is_directory(dir / name)) walk_order(dir / name, files);
    else files.push_back((dir / name).string());
  }
  ::closedir(d);
}

// Hundreds of files, searched a batch at a time on several threads: the matches are the
// first 80 of the walk, in walk order.
TEST_F(FsToolsTest, ManyFilesKeepWalkOrder) {
  for (int d = 0; d < 12; ++d)
    for (int f = 0; f < 40; ++f)
      write_bytes(root() / ("d" + std::to_string(d)) / ("f" + std::to_string(f)),
                  std::string(static_cast<std::size_t>(f % 3), '\n') + "needle " + std::to_string(d * 100 + f) + "\n");
  std::vector<std::string> files;
  // Taken after the last file is written, as new entries may change the order in which a folder
  // yields them.
  walk_order(root(), files);
  OJson r = tool("fs_search", {{"query", "NEEDLE"}});
  ASSERT_EQ(r["matches"].size(), 80u);
  // Position by position, so a result that arrives out of turn from another thread fails even when
  // the set of matches is right.
  for (std::size_t i = 0; i < 80; ++i) {
    std::string name = fs::path(files[i]).filename();
    EXPECT_EQ(r["matches"][i]["path"], files[i]);
    EXPECT_EQ(r["matches"][i]["line"], std::stoi(name.substr(1)) % 3 + 1);
  }
  // With fewer matches than the limit every file is found once.
  r = tool("fs_search", {{"query", "needle 110"}});
  EXPECT_EQ(r["matches"].size(), 11u);  // 110 (d1/f10) and 1100..1109 (d11/f0..f9)
}

TEST_F(FsToolsTest, SearchSkipsNamesBigAndBinaryFiles) {
  // "targets" and "nodes" only resemble the skipped names, so the names must be compared whole. A
  // folder called src deeper down is searched as usual.
  const char* seen[] = {"a.txt", "targets/t.txt", "deep/src/x.txt", "nodes/n.txt"};
  const char* unseen[] = {"node_modules/m.txt", "target/t.txt", ".git/config", "deep/.cache/c.txt",
                          ".hidden.txt",        "deep/node_modules/x.txt"};
  for (auto p : seen) write_bytes(root() / p, "needle\n");
  for (auto p : unseen) write_bytes(root() / p, "needle\n");
  // Six bytes over the limit. The file is left out altogether rather than searched up to the
  // limit.
  write_bytes(root() / "big.txt", std::string(kFsSearchFileLimit, 'a') + "needle");
  write_bytes(root() / "edge.txt", std::string(kFsSearchFileLimit - 7, 'a') + "needle\n");  // exactly the limit
  // Eight bytes, given as a length because of the NUL. The match stands before the NUL, yet the
  // file is skipped as binary.
  write_bytes(root() / "bin.dat", std::string("needle\n\0", 8));
  OJson r = tool("fs_search", {{"query", "needle"}});
  std::set<std::string> got;
  for (auto& m : r["matches"]) got.insert(fs::path(m["path"].get<std::string>()).lexically_relative(root()));
  EXPECT_EQ(got, (std::set<std::string>{"a.txt", "targets/t.txt", "deep/src/x.txt", "nodes/n.txt", "edge.txt"}));
}

TEST_F(FsToolsTest, SearchStaysInsideItsFolder) {
  fs::path outside = h_.home().path() / "outside";
  write_bytes(outside / "secret.txt", "needle outside\n");
  write_bytes(root() / "real" / "in.txt", "needle inside\n");
  fs::create_symlink(outside, root() / "out-dir");
  fs::create_symlink(outside / "secret.txt", root() / "out-file");
  // Followed, this link would lead round in circles and find the same files again under longer
  // paths.
  fs::create_symlink(root(), root() / "real" / "loop");  // back up to the root
  // A link to a file inside the folder is searched and reported under the link's own name, next to
  // the file itself.
  fs::create_symlink("real/in.txt", root() / "alias.txt");
  OJson r = tool("fs_search", {{"query", "needle"}});
  ASSERT_EQ(error_, "");
  // A multiset, so that a file found twice by the same path would fail the comparison.
  std::multiset<std::string> got;
  for (auto& m : r["matches"]) got.insert(fs::path(m["path"].get<std::string>()).lexically_relative(root()));
  EXPECT_EQ(got, (std::multiset<std::string>{"real/in.txt", "alias.txt"}));
}

// The relative paths a search for "needle" finds, run as an unprivileged user when we are
// root (permissions do not bind root), in a child process.
std::multiset<std::string> search_as_user(const fs::path& root) {
  int p[2];
  if (::pipe(p) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    // The groups go first: once the user id is no longer root, the process may not change them. If
    // a step fails the child exits without output, and the search never runs with root's rights.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0))
      ::_exit(2);
    // The child builds its own gate instead of going through the harness and sends the paths back
    // over the pipe, one to a line.
    PathTokenState tokens;
    AgentSettingsState settings;
    settings.settings.workspace_root = root;
    FsGate gate{tokens, settings, std::nullopt, false};
    auto r = fs_search_inner(gate, "needle", std::nullopt);
    // A failed search arrives as a line of its own, so it appears in the comparison instead of
    // looking like an empty result.
    std::string out = r.ok() ? "" : "error: " + into_invoke_err(r.error()) + "\n";
    if (r.ok())
      for (auto& m : r->matches) out += fs::path(m.path).lexically_relative(root).string() + "\n";
    (void)!::write(p[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(p[1]);
  // The parent has closed its copy of the write end, without which read would never see the end.
  // It reads before it waits, because a child blocked on a full pipe would never exit.
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(p[0]);
  ::waitpid(pid, nullptr, 0);
  std::multiset<std::string> got;
  for (auto& l : split_lines(text))
    if (!l.empty()) got.insert(l);
  return got;
}

TEST_F(FsToolsTest, SearchSkipsAFolderItCannotRead) {
  write_bytes(root() / "a" / "first.txt", "needle\n");
  write_bytes(root() / "locked" / "l.txt", "needle\n");
  write_bytes(root() / "z" / "last.txt", "needle\n");
  // The child may run as another user, who needs to read and enter the scratch folders. This has
  // to come before the chmod to 0, since it would hand the locked folder its bits back.
  for (auto& e : fs::recursive_directory_iterator(h_.home().path()))
    fs::permissions(e.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  // The iterator yields what lies below the top folder but not the folder itself.
  fs::permissions(h_.home().path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  ::chmod((root() / "locked").c_str(), 0);
  auto got = search_as_user(root());
  ::chmod((root() / "locked").c_str(), 0700);
  // The locked folder costs its own files alone: the search goes on with the rest and reports no
  // error.
  EXPECT_EQ(got, (std::multiset<std::string>{"a/first.txt", "z/last.txt"}));
}

}  // namespace
}  // namespace tavrin
