/*
 * Exercises the approval tokens for shell commands end to end: issue_hitl_approval_token signs a
 * token, a case may alter its text or move the clock, and enforce_hitl then judges it. The fixture
 * holds one fake environment and one HitlTokenState per test, so tokens spent earlier in a test
 * stay spent until it ends. Refusals are compared by the message in the error payload, which also
 * reveals the order of the checks. Later tests replace the secret store's functions to reach its
 * failure paths, and the last one races eight threads over a single token.
 */
#include "gates/hitl_token.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/encoding.h"
#include "gates/gate_fixture.h"
#include "gates/path_token.h"

namespace tavrin {
namespace {

using testing::FakeTokenEnv;
using testing::message_of;
using testing::payload_field;
using testing::wire;

// Returns the dot-separated part i, counted from 0. For "a.b.c" and i = 2 the start moves 0, 2, 4;
// no further dot is found, and the huge length is cut by substr to give "c". The token must have
// more than i parts, because npos + 1 wraps to 0 and the search would start over.
std::string part(const std::string& token, int i) {
  std::size_t a = 0;
  for (int k = 0; k < i; ++k) a = token.find('.', a) + 1;
  return token.substr(a, token.find('.', a) - a);
}

// Swaps the payload but keeps the old signature, so a token with changed claims no longer carries
// a matching one. A case built this way shows which checks run before the signature is compared.
std::string with_payload(const std::string& token, const std::string& json) {
  return part(token, 0) + "." + base64url_encode(json) + "." + part(token, 2);
}

// Dereferences the decoding result unchecked, so it is meant for tokens as issued, not for ones
// with a damaged payload.
std::string payload_json(const std::string& token) { return *base64url_decode(part(token, 1)); }

class HitlTokenTest : public ::testing::Test {
 protected:
  // Issues at the fake clock's current time. On failure it records the error and returns an empty
  // string, so the test runs on; the streamed error text is evaluated only when the expectation
  // fails.
  std::string issue(const std::string& command, const std::string& scope) {
    auto t = issue_hitl_approval_token(command, scope, env_, {});
    EXPECT_TRUE(t.ok()) << wire(t.error());
    return t.ok() ? *t : std::string();
  }
  // "" when the check passes, else the refusal's message.
  std::string present(const std::string& command, HitlScope scope, std::optional<std::string> token,
                      bool approved = false) {
    // Every call goes to the same state_, so a token that passes here is spent for the rest of the
    // test.
    auto r = enforce_hitl(state_, command, scope, token, approved, env_, {});
    return r.ok() ? "" : message_of(r.error());
  }

  // Must stay declared before env_: members are initialised in order, and the functions in env_
  // hold a pointer to this object.
  FakeTokenEnv fake_;
  TokenEnv env_ = fake_.env();
  HitlTokenState state_;
};

// The inputs are deliberately untidy: the blanks around the command are gone before it is hashed,
// and the short scope "shell" is written into the claims as "shell_run".
TEST_F(HitlTokenTest, TokenFormatAndClaims) {
  std::string t = issue("  rm -rf build ", "shell");
  EXPECT_EQ(part(t, 0), "v1");
  auto claims = parse_json_strict(payload_json(t));
  ASSERT_TRUE(claims.ok());
  std::vector<std::string> keys;
  for (auto& [k, v] : claims->items()) keys.push_back(k);
  // The vectors are compared in sequence, so a change in the order of the claims fails as well as
  // a missing or extra one.
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "command_hash", "nonce", "issued_at", "expires_at", "scope"}));
  EXPECT_EQ((*claims)["command_hash"], hex_lower(sha256("rm -rf build")));
  EXPECT_EQ((*claims)["scope"], "shell_run");
  EXPECT_EQ((*claims)["issued_at"], 1'700'000'000u);
  // The lifetime is 120 seconds: 1'700'000'000 + 120.
  EXPECT_EQ((*claims)["expires_at"], 1'700'000'120u);
  EXPECT_EQ((*claims)["nonce"].get<std::string>().size(), 32u);
  EXPECT_EQ(payload_json(t).find(' '), std::string::npos);
  // The signature is the hex HMAC of the carried bytes under the stored secret text.
  const std::string& secret = fake_.secrets.at("hitl-hmac-secret");
  // The key for the HMAC is these 64 characters themselves, not bytes decoded from them.
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(part(t, 2), hex_lower(hmac_sha256(secret, payload_json(t))));
}

TEST_F(HitlTokenTest, PresentationTable) {
  const std::string cmd = "rm -rf build";
  const std::string admin = "sudo ls";
  struct Case {
    const char* name;
    std::string issued_for;
    const char* scope;
    // Applied after issuing and after the clock has moved, just before the token is presented.
    std::function<std::string(const std::string&)> change;  // the token as presented
    std::string presented_for;
    HitlScope presented_scope;
    std::uint64_t later_s;
    const char* expected;  // "" passes
  };
  auto same = [](const std::string& t) { return t; };
  // Builds a change that overwrites one claim and encodes the payload again. The inner lambda
  // keeps only the key's pointer, which is enough because the callers pass string literals.
  auto set_claim = [](const char* key, OJson value) {
    return [key, value](const std::string& t) {
      auto j = parse_json_strict(payload_json(t)).take();
      j[key] = value;
      return with_payload(t, dump_compact(j));
    };
  };
  // Some rows break two rules, and the message tells which check comes first. A changed claim
  // spoils the signature, yet expires_at = 5 reports expiry and v = "v2" reports the version, so
  // both are judged before the signature. With expires_at = 1'800'000'000 the time check passes
  // and the signature refuses it. A signature one digit short or long is not whole bytes and
  // counts as invalid; two extra digits decode to 33 bytes and count as a mismatch.
  const Case cases[] = {
      {"valid", cmd, "shell_run", same, cmd, HitlScope::ShellRun, 0, ""},
      {"blanks around token and command", cmd, "shell", [](auto& t) { return "  " + t + "\n"; }, "  rm -rf build\t",
       HitlScope::ShellRun, 0, ""},
      {"last second of life", cmd, "shell_run", same, cmd, HitlScope::ShellRun, 120, ""},
      {"expired by one second", cmd, "shell_run", same, cmd, HitlScope::ShellRun, 121, "Approval token expired."},
      {"shell token offered for elevation", admin, "shell", same, admin, HitlScope::Elevated, 0,
       "Approval token scope mismatch."},
      {"elevated token offered for the shell", admin, "elevate", same, admin, HitlScope::ShellRun, 0,
       "Approval token scope mismatch."},
      {"other command by one inner space", cmd, "shell_run", same, "rm -rf  build", HitlScope::ShellRun, 0,
       "Approval token does not match this command."},
      {"tampered expiry", cmd, "shell_run", set_claim("expires_at", OJson(1'800'000'000u)), cmd,
       HitlScope::ShellRun, 0, "Approval token signature mismatch."},
      {"tampered expiry already past", cmd, "shell_run", set_claim("expires_at", OJson(5u)), cmd,
       HitlScope::ShellRun, 0, "Approval token expired."},
      {"tampered scope", admin, "shell_run", set_claim("scope", OJson("elevated")), admin, HitlScope::Elevated, 0,
       "Approval token signature mismatch."},
      {"signature one hex digit short", cmd, "shell_run", [](auto& t) { return t.substr(0, t.size() - 1); }, cmd,
       HitlScope::ShellRun, 0, "Invalid token signature."},
      {"signature one hex digit long", cmd, "shell_run", [](auto& t) { return t + "0"; }, cmd, HitlScope::ShellRun,
       0, "Invalid token signature."},
      {"signature one byte long", cmd, "shell_run", [](auto& t) { return t + "00"; }, cmd, HitlScope::ShellRun, 0,
       "Approval token signature mismatch."},
      {"signature in upper case", cmd, "shell_run",
       [](auto& t) {
         std::string s = t;
         // Starts at the last dot, so only the signature changes; the base64url payload would
         // decode differently in another case. The row passes, so the hex digits are accepted in
         // either case.
         for (std::size_t i = s.rfind('.'); i < s.size(); ++i) s[i] = static_cast<char>(std::toupper(s[i]));
         return s;
       },
       cmd, HitlScope::ShellRun, 0, ""},
      {"payload with = padding", cmd, "shell_run",
       [](auto& t) { return part(t, 0) + "." + part(t, 1) + "=." + part(t, 2); }, cmd, HitlScope::ShellRun, 0,
       "Malformed approval token payload."},
      {"payload with standard alphabet", cmd, "shell_run",
       [](auto& t) { return part(t, 0) + "." + part(t, 1) + "+." + part(t, 2); }, cmd, HitlScope::ShellRun, 0,
       "Malformed approval token payload."},
      {"four parts", cmd, "shell_run", [](auto& t) { return t + ".x"; }, cmd, HitlScope::ShellRun, 0,
       "Malformed approval token."},
      {"path version", cmd, "shell_run", [](auto& t) { return "p" + t; }, cmd, HitlScope::ShellRun, 0,
       "Malformed approval token."},
      {"claim of the wrong type", cmd, "shell_run", set_claim("issued_at", OJson("now")), cmd, HitlScope::ShellRun,
       0, "Invalid approval token payload."},
      {"negative expiry", cmd, "shell_run", set_claim("expires_at", OJson(-1)), cmd, HitlScope::ShellRun, 0,
       "Invalid approval token payload."},
      {"inner version changed", cmd, "shell_run", set_claim("v", OJson("v2")), cmd, HitlScope::ShellRun, 0,
       "Unsupported approval token version."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The row before may have moved the clock, so each row starts again from the same second. Each
    // also gets a fresh token, which keeps a row that passed from turning the next into a replay.
    fake_.now = 1'700'000'000;
    std::string token = issue(c.issued_for, c.scope);
    // Ages the token after issuing. With 120 the clock equals expires_at and the token still
    // passes; with 121 it is past it.
    fake_.now += c.later_s;
    EXPECT_EQ(present(c.presented_for, c.presented_scope, c.change(token)), c.expected);
  }
}

// The order of the calls matters: a refused use, a good use, then a replay of the very same token.
TEST_F(HitlTokenTest, ReplayedAndRefusedTokens) {
  std::string t = issue("rm -rf build", "shell_run");
  EXPECT_EQ(present("rm -rf  build", HitlScope::ShellRun, t), "Approval token does not match this command.");
  // A refusal before the last step leaves the token unused.
  EXPECT_EQ(present("rm -rf build", HitlScope::ShellRun, t), "");
  EXPECT_EQ(present("rm -rf build", HitlScope::ShellRun, t), "Approval token was already used.");
  // Calls the gate directly because present() keeps only the message, and the hint and code are
  // wanted here.
  auto again = enforce_hitl(state_, "rm -rf build", HitlScope::ShellRun, t, false, env_, {});
  EXPECT_EQ(payload_field(again.error(), "hint"), "Approve the command again in Sudo Gate.");
  EXPECT_EQ(payload_field(again.error(), "code"), "safety_blocked");
}

TEST_F(HitlTokenTest, CommandsWithoutTokens) {
  // No approval needed: passes whatever comes along, and a token given is not consumed.
  std::string t = issue("rm -rf build", "shell_run");
  // The token belongs to another command and another scope, yet "ls" passes because the token is
  // not examined. The next line proves it is still unspent.
  EXPECT_EQ(present("ls", HitlScope::Elevated, t), "");
  EXPECT_EQ(present("rm -rf build", HitlScope::ShellRun, t), "");

  // With neither token nor approval flag, the message is the reason the command was flagged, and
  // the detail is the command without its outer blanks.
  auto missing = enforce_hitl(state_, " rm -rf build ", HitlScope::ShellRun, std::nullopt, false, env_, {});
  EXPECT_EQ(message_of(missing.error()), "Destructive file deletion (rm -rf/rm -f) detected.");
  EXPECT_EQ(payload_field(missing.error(), "detail"), "rm -rf build");
  EXPECT_EQ(payload_field(missing.error(), "hint"), "Review and approve in Sudo Gate.");

  // This command has 308 characters, 8 + 300, so the detail below is cut to the first 200.
  std::string long_cmd = "rm -rf " + std::string(300, 'x');
  // A token of blanks counts as none. The approval flag alone does not open the gate; it only
  // changes the message from the danger found to the missing signature.
  auto unsigned_ok = enforce_hitl(state_, long_cmd, HitlScope::ShellRun, std::string("   "), true, env_, {});
  EXPECT_EQ(message_of(unsigned_ok.error()), "Unsigned HITL approval is not accepted.");
  EXPECT_EQ(payload_field(unsigned_ok.error(), "detail"), long_cmd.substr(0, 200));
}

TEST_F(HitlTokenTest, IssueRefusals) {
  struct Case {
    const char* command;
    const char* scope;
    const char* message;
    const char* code;
  };
  // Scopes are matched with case but without outer blanks: " ELEVATED" is refused while " elevate
  // " is accepted at the end of the test. The message quotes the scope as given, hence the two
  // spaces in that row.
  const Case cases[] = {
      {"rm -rf build", "Shell_Run", "Invalid HITL scope: Shell_Run", "shell_validation"},
      {"sudo ls", " ELEVATED", "Invalid HITL scope:  ELEVATED", "shell_validation"},
      {"   ", "shell", "Command cannot be empty.", "shell_validation"},
      {"ls -la", "shell", "This command does not require safety approval.", "safety_blocked"},
      {"rm -rf build", "elevated", "Elevated approval token requires an administrative command.", "safety_blocked"},
  };
  for (const auto& c : cases) {
    auto r = issue_hitl_approval_token(c.command, c.scope, env_, {});
    // Stops the test here, since the next lines read an error that a successful result does not
    // have.
    ASSERT_FALSE(r.ok()) << c.command;
    EXPECT_EQ(message_of(r.error()), c.message);
    EXPECT_EQ(payload_field(r.error(), "code"), c.code);
  }
  EXPECT_TRUE(issue_hitl_approval_token("sudo ls", " elevate ", env_, {}).ok());
}

TEST_F(HitlTokenTest, SchemesNeverAcceptEachOther) {
  std::string t = issue("rm -rf build", "shell_run");
  PathTokenState paths;
  // The path lies outside the root on purpose, so the gate needs a token and has to look at the
  // one given.
  auto as_path = resolve_agent_path("/etc/hosts", "/nonexistent-root", false, paths, PathScope::Read, t, false, env_);
  EXPECT_EQ(message_of(as_path.error()), "Malformed path approval token.");
}

TEST_F(HitlTokenTest, SecretCreatedOnceAndReplacedWhenDeleted) {
  std::string t1 = issue("rm -rf a", "shell_run");
  std::string t2 = issue("rm -rf b", "shell_run");
  // The first issue created the secret and the second found it, so there was a single store for
  // two tokens.
  EXPECT_EQ(fake_.stores, 1);
  fake_.secrets.clear();
  // Checking a token also creates a secret when there is none. The new one differs from the one
  // that signed t1, so the signature fails and the store count rises to 2.
  EXPECT_EQ(present("rm -rf a", HitlScope::ShellRun, t1), "Approval token signature mismatch.");
  EXPECT_EQ(fake_.stores, 2);
  // A stored value is used exactly as stored, blanks included.
  fake_.secrets["hitl-hmac-secret"] = " my secret ";
  std::string t3 = issue("rm -rf c", "shell_run");
  EXPECT_EQ(part(t3, 2), hex_lower(hmac_sha256(" my secret ", payload_json(t3))));
  EXPECT_EQ(present("rm -rf c", HitlScope::ShellRun, t3), "");
}

TEST_F(HitlTokenTest, KeychainErrorsPassOnAsPlainText) {
  // Only the read function is replaced, and wire() then has to give the bare text, not a JSON
  // payload.
  env_.read_secret = [](const std::string&) -> Result<std::string> { return Err_("keychain is locked"); };
  auto r = issue_hitl_approval_token("rm -rf a", "shell", env_, {});
  EXPECT_EQ(wire(r.error()), "keychain is locked");
  // A store that fails while another writer got there first: that writer's secret is used.
  FakeTokenEnv other;
  TokenEnv env = other.env();
  // Plays a lost race: the other writer's value lands in the map and the store then reports
  // failure. Issuing succeeds only if the secret is read again after that failure.
  env.store_secret = [&](const std::string& account, const std::string&) -> Status {
    other.secrets[account] = "from-the-other-writer";
    return Err{std::string("store failed")};
  };
  auto t = issue_hitl_approval_token("rm -rf a", "shell", env, {});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(part(*t, 2), hex_lower(hmac_sha256("from-the-other-writer", payload_json(*t))));
  env.store_secret = [](const std::string&, const std::string&) -> Status { return Err_("no store"); };
  // Without this the earlier secret would still be found and the failing store would not be
  // reached. With nothing to fall back on, the store's own error comes out.
  other.secrets.clear();
  EXPECT_EQ(wire(issue_hitl_approval_token("rm -rf a", "shell", env, {}).error()), "no store");
}

// Covers the check and the marking of a nonce as used, which must be one step: if two threads
// could both find it unused, passed would exceed 1.
TEST_F(HitlTokenTest, EightThreadsPresentingOneTokenOnePasses) {
  std::string t = issue("rm -rf build", "shell_run");
  std::atomic<int> passed{0}, replayed{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  // The threads spin on the flag until all are started, so that their calls overlap as far as
  // possible. They use the test's locals by reference and must be joined before it returns.
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      auto r = enforce_hitl(state_, "rm -rf build", HitlScope::ShellRun, t, false, env_, {});
      if (r.ok()) ++passed;
      else if (message_of(r.error()) == "Approval token was already used.") ++replayed;
    });
  go = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(passed, 1);
  // Together with the one pass this accounts for all eight threads, so none failed for another
  // reason.
  EXPECT_EQ(replayed, 7);
}

}  // namespace
}  // namespace tavrin
