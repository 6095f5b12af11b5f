/*
 * Checks which paths an agent may reach, against a real folder tree with links into and out of the
 * workspace. resolve_agent_path turns the input into a resolved path and an anchor folder, or
 * refuses it; issue_path_gate_token grants single-use access to a path that would be refused. The
 * fixture's gate() keeps the last result in members for the tests to inspect. The final test hands
 * that path and anchor to open_beneath, which has to hold even when the tree changes after the
 * check.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "gates/hitl_token.h"
#include "gates/path_token.h"
#include "core/safe_open.h"
#include "core/text.h"
#include "gates/gate_fixture.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

using testing::FakeTokenEnv;
using testing::message_of;
using testing::payload_field;
using testing::wire;

// The temporary stream closes at the end of the statement, so the file is complete on return. The
// parent folder must exist, as a failed open is not reported.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// base/work is the workspace; base/workshop a sibling with the root's name as prefix;
// base/outside a folder the links inside the root point to.
class PathGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved first, so that the expected paths built from it equal the gate's resolved ones even
    // if the temporary folder is itself reached through a link.
    base_ = fs::canonical(tmp_.path());
    root_ = base_ / "work";
    fs::create_directories(root_ / "sub");
    fs::create_directories(base_ / "workshop");
    fs::create_directories(base_ / "outside");
    touch(root_ / "a.txt");
    // The byte 0xff cannot occur in UTF-8; the name must still come through the gate unchanged.
    touch(root_ / std::string("caf\xff.txt"));
    fs::create_symlink(base_ / "outside", root_ / "out");
    fs::create_symlink(base_ / "outside" / "missing.txt", root_ / "dangling");
    // A relative target is read from the link's own folder, so this leads to root_/sub.
    fs::create_symlink("sub", root_ / "inner");
    fs::create_symlink(root_ / "nothing-yet", root_ / "dangling-inside");
  }

  // "" when the gate lets it through (and the tested path in `tested`), else the message.
  std::string gate(const std::string& input, bool yolo = false, std::optional<std::string> token = {},
                   PathScope scope = PathScope::Read, bool approved = false) {
    // A pass sets only tested_ and anchor_, a refusal only last_error_. The others keep the values
    // of an earlier call, so read just the ones that fit the outcome.
    auto r = resolve_agent_path(input, root_, yolo, state_, scope, token, approved, env_);
    if (!r.ok()) {
      last_error_ = wire(r.error());
      return message_of(r.error());
    }
    tested_ = r->tested;
    anchor_ = r->anchor;
    return "";
  }
  // Issues with yolo off, so the path must lie outside the workspace; one inside is refused and
  // fails the test.
  std::string issue(const std::string& path, const std::string& scope) {
    auto t = issue_path_gate_token(path, scope, root_, false, env_);
    EXPECT_TRUE(t.ok()) << wire(t.error());
    return t.ok() ? *t : "";
  }

  testing::TempDir tmp_;
  fs::path base_, root_, tested_, anchor_;
  std::string last_error_;
  FakeTokenEnv fake_;
  TokenEnv env_ = fake_.env();
  PathTokenState state_;
};

TEST_F(PathGateTest, PathTable) {
  const char* kOutside = "Path is outside workspace.";
  struct Case {
    std::string input;
    fs::path tested;
    const char* expected;  // "" passes
  };
  // Rows are judged by where the path leads, not by its spelling. "missing/../../work/x" steps
  // back from the absent folder to root_, up to base_ and down again to root_/x, so it passes;
  // "missing/../../x" ends at base_/x and is refused. The workshop rows fail a comparison of plain
  // text, since "work" is a prefix of "workshop", so whole path components must match.
  const Case cases[] = {
      {"", root_, ""},
      {" . ", root_, ""},
      {"a.txt", root_ / "a.txt", ""},
      {(root_ / "a.txt").string(), root_ / "a.txt", ""},
      {"notes/new/today.md", root_ / "notes/new/today.md", ""},
      {"sub/../a.txt", root_ / "a.txt", ""},
      {"missing/../../work/x", root_ / "x", ""},
      {"inner/f", root_ / "sub/f", ""},
      {"dangling-inside", root_ / "nothing-yet", ""},
      {std::string("caf\xff.txt"), root_ / std::string("caf\xff.txt"), ""},
      {"../workshop/f", base_ / "workshop/f", kOutside},
      {(base_ / "workshop").string(), base_ / "workshop", kOutside},
      {"../new-file-out", base_ / "new-file-out", kOutside},
      {"missing/../../x", base_ / "x", kOutside},
      {"out", base_ / "outside", kOutside},
      {"out/new.txt", base_ / "outside/new.txt", kOutside},
      {"dangling", base_ / "outside/missing.txt", kOutside},
      {"/etc/../etc/hosts", "/etc/hosts", kOutside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // A path left over from the row before could otherwise hide a pass that set nothing.
    tested_.clear();
    EXPECT_EQ(gate(c.input), c.expected);
    if (*c.expected) {
      EXPECT_EQ(payload_field(last_error_, "detail"), utf8_lossy(c.tested.string()));
      EXPECT_EQ(payload_field(last_error_, "hint"), "Approve access once or enable YOLO! in Settings.");
      EXPECT_EQ(payload_field(last_error_, "code"), "path_policy");
    } else {
      EXPECT_EQ(tested_, c.tested);
      // For a path inside the workspace the later open is confined to the root.
      EXPECT_EQ(anchor_, root_);
    }
  }
}

TEST_F(PathGateTest, YoloOpensTheGate) {
  for (const char* p : {"../workshop/f", "dangling", "/etc/hosts", "a.txt"}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(gate(p, true), "");
    // The anchor is the file system root even for "a.txt", which would have passed without yolo.
    EXPECT_EQ(anchor_, "/");
  }
  // The link is still followed to its target, though the target does not exist.
  EXPECT_EQ(tested_path("dangling", root_), base_ / "outside/missing.txt");
  auto refused = issue_path_gate_token("/etc/hosts", "read", root_, true, env_);
  EXPECT_EQ(message_of(refused.error()), "This path is already allowed (inside workspace or YOLO mode).");
  EXPECT_EQ(payload_field(refused.error(), "detail"), "/etc/hosts");
  // Neither the passes nor the refused issue recorded a nonce.
  EXPECT_TRUE(state_.used_nonces.empty());
}

TEST_F(PathGateTest, BareApprovalIsRefused) {
  // The token of blanks counts as none, which leaves only the approval flag. The detail names the
  // resolved path, not the "../" spelling.
  EXPECT_EQ(gate("../workshop/f", false, std::string("  "), PathScope::Read, true),
            "Unsigned path approval is not accepted.");
  EXPECT_EQ(payload_field(last_error_, "detail"), (base_ / "workshop/f").string());
}

TEST_F(PathGateTest, TokenTable) {
  // This file is never created; a token can be issued for a path that does not exist yet.
  const std::string out = (base_ / "workshop" / "f").string();
  struct Case {
    const char* name;
    const char* scope;
    std::string presented;
    PathScope want;
    std::uint64_t later_s;
    const char* expected;
  };
  // The lifetime is 300 seconds and its last second still counts: 300 passes, 301 does not. Scopes
  // must match exactly, so a write token does not cover a read. The path is compared after
  // resolving, which is why "../workshop/./f" matches the absolute spelling.
  const Case cases[] = {
      {"read token for a read", "read", out, PathScope::Read, 0, ""},
      {"fs_list carries read", "fs_list", out, PathScope::Read, 0, ""},
      {"relative spelling of the same path", "fs_search", "../workshop/./f", PathScope::Read, 0, ""},
      {"fs_write carries write", "fs_write", out, PathScope::Write, 300, ""},
      {"expired by one second", "read", out, PathScope::Read, 301, "Path approval token expired."},
      {"read token for a write", "read", out, PathScope::Write, 0, "Path approval token scope mismatch."},
      {"write token for a read", "write", out, PathScope::Read, 0, "Path approval token scope mismatch."},
      {"another path", "read", (base_ / "workshop" / "g").string(), PathScope::Read, 0,
       "Path approval token does not match this path."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.now = 1'700'000'000;
    std::string t = issue(out, c.scope);
    fake_.now += c.later_s;
    EXPECT_EQ(gate(c.presented, false, t, c.want), c.expected);
    if (!*c.expected) {
      // The approved path is outside root_, so root_ could not serve as its anchor.
      EXPECT_EQ(anchor_, "/");
    } else {
      EXPECT_EQ(payload_field(last_error_, "hint"), "Approve the path again in Path Gate.");
    }
  }
}

TEST_F(PathGateTest, TokensAreSingleUseAndSchemeBound) {
  const std::string out = (base_ / "outside" / "f").string();
  std::string t = issue(out, "read");
  EXPECT_EQ(t.substr(0, 4), "pv1.");
  EXPECT_EQ(gate(out, false, t), "");
  EXPECT_EQ(gate(out, false, t), "Path approval token was already used.");
  // A path token is no command token, and the other way round.
  HitlTokenState hitl;
  // Gets a fresh path token, as t is already spent; the refusal is for its form, before any
  // question of reuse.
  auto as_command = enforce_hitl(hitl, "rm -rf build", HitlScope::ShellRun, issue(out, "read"), false, env_, {});
  EXPECT_EQ(message_of(as_command.error()), "Malformed approval token.");
  // Also makes the command scheme create its secret, which the comparison at the end needs.
  auto cmd_token = issue_hitl_approval_token("rm -rf build", "shell", env_, {});
  EXPECT_EQ(gate(out, false, *cmd_token), "Malformed path approval token.");
  // The two schemes keep separate secrets.
  EXPECT_NE(fake_.secrets.at("path-gate-hmac-secret"), fake_.secrets.at("hitl-hmac-secret"));
}

TEST_F(PathGateTest, EightThreadsPresentingOnePathTokenOnePasses) {
  const std::string out = (base_ / "outside" / "f").string();
  std::string t = issue(out, "write");
  std::atomic<int> passed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      // Calls the gate directly, because gate() writes the fixture's members without a lock and
      // eight threads would race on them.
      if (resolve_agent_path(out, root_, false, state_, PathScope::Write, t, false, env_).ok()) ++passed;
    });
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(passed, 1);
  // The seven refused attempts left no entries of their own.
  EXPECT_EQ(state_.used_nonces.size(), 1u);
}

TEST_F(PathGateTest, IssueRefusals) {
  struct Case {
    const char* path;
    const char* scope;
    const char* message;
    const char* detail;
  };
  // The detail repeats the path as asked for, without outer blanks but not resolved. "<absent>" is
  // what payload_field returns when the payload has no such key. "dangling-inside" counts as
  // inside because its missing target is.
  const Case cases[] = {
      {"/etc/hosts", "Read", "Invalid path scope: Read", "Use read or write."},
      {"   ", "read", "Path cannot be empty.", "<absent>"},
      {" a.txt ", "read", "This path is already allowed (inside workspace or YOLO mode).", "a.txt"},
      {"dangling-inside", "write", "This path is already allowed (inside workspace or YOLO mode).",
       "dangling-inside"},
  };
  for (const auto& c : cases) {
    auto r = issue_path_gate_token(c.path, c.scope, root_, false, env_);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(message_of(r.error()), c.message);
    EXPECT_EQ(payload_field(r.error(), "detail"), c.detail);
    EXPECT_EQ(payload_field(r.error(), "code"), "path_policy");
  }
  // Outside through a dangling link: a token is issued for where the link leads.
  std::string t = issue("dangling", "write");
  // The token was asked for by the link's name and is presented with the target's path, so it is
  // bound to the resolved path.
  EXPECT_EQ(gate((base_ / "outside/missing.txt").string(), false, t, PathScope::Write), "");
}

TEST_F(PathGateTest, LinkSwappedInAfterTheCheckCannotBeOpened) {
  // Both files exist, so following the swapped link would find a file and the open below cannot
  // fail merely because it is missing.
  touch(root_ / "sub" / "f");
  touch(base_ / "outside" / "f");
  ASSERT_EQ(gate("sub/f"), "");
  // The gate has already approved root_/sub/f as a path through a real folder. From here the same
  // text leads to base_/outside/f.
  fs::rename(root_ / "sub", root_ / "sub-old");
  fs::create_symlink(base_ / "outside", root_ / "sub");
  auto fd = open_beneath(anchor_, tested_, O_RDONLY);
  ASSERT_FALSE(fd.ok());
  // ELOOP shows that the link itself stopped the open, not a missing file or a permission.
  EXPECT_EQ(fd.error(), ELOOP);
  // A ".." that would leave the anchor is refused as well.
  EXPECT_FALSE(open_beneath(root_, root_ / ".." / "outside" / "f", O_RDONLY).ok());
  // The original file still opens through real folders, so the two refusals come from the link and
  // the "..", not from the file or the anchor.
  EXPECT_TRUE(open_beneath(root_, root_ / "sub-old" / "f", O_RDONLY).ok());
}

}  // namespace
}  // namespace tavrin
