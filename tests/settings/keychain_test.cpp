/*
 * Checks the credential functions against three kinds of store: the real Secret Service, an
 * in-memory vault with faults switched on, and a bus that never answers. The functions work on one
 * process-wide store, so tests that replace it keep what `set_credential_store` returned and put
 * it back at the end. The tests on the real service need the private keyring session and are
 * skipped without it. They record each account they use, so `TearDown` can delete it.
 */
#include "settings/keychain.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <random>
#include <string>

#include "core/identity.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

// These tests write to the Secret Service, so they run only inside the private keyring
// session that scripts/test-session starts, never against a developer's own keyring.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here also keeps the test body from running. `TearDown` still runs, but no account has
    // been recorded by then, so it touches no keyring.
    if (!std::getenv("TAVRIN_TEST_KEYRING")) GTEST_SKIP() << "needs the private test keyring (scripts/test-session)";
  }
  // Accounts unique to this test process, so parallel tests never share an entry.
  static std::string unique_account(const std::string& base) {
    // Built once per process, so the same base always gives the same account; tests must therefore
    // pick different bases. The random part keeps a reused process id from meeting old entries.
    static const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
    return base + "-" + suffix;
  }
  void TearDown() override {
    // The result is dropped because many of these accounts are already gone, and deleting a
    // missing entry succeeds.
    for (const auto& a : used_) (void)delete_credential(a);
  }
  std::string account(const std::string& base) {
    // Recorded before anything is stored, so the entry is removed even when an assertion ends the
    // test early.
    used_.push_back(unique_account(base));
    return used_.back();
  }
  std::vector<std::string> used_;
};

std::string run_capture(const std::string& cmd) {
  std::string out;
  // A command that cannot be started yields an empty string, and the exit status is ignored.
  // Callers that expect empty output therefore cannot tell silence from failure.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST_F(SecretServiceTest, StoresReplacesReadsAndDeletes) {
  auto key = account("roundtrip");
  auto missing = get_credential_value(key);
  ASSERT_TRUE(missing.ok()) << missing.error();
  // A missing entry is a successful read of an empty value, not an error.
  EXPECT_EQ(missing.value(), "");
  EXPECT_TRUE(delete_credential(key).ok()) << "deleting a missing entry succeeds";

  ASSERT_TRUE(store_credential(key, "first").ok());
  // Replaces the first value. The blanks and the non-ASCII letter must come back unchanged.
  ASSERT_TRUE(store_credential(key, "  sëcond value  ").ok());
  EXPECT_EQ(get_credential_value(key).value(), "  sëcond value  ");

  ASSERT_TRUE(delete_credential(key).ok());
  // Empty again after one delete, so the second store left no older entry behind.
  EXPECT_EQ(get_credential_value(key).value(), "");
  EXPECT_TRUE(delete_credential(key).ok());
}

TEST_F(SecretServiceTest, KeysAreExactAndCaseSensitive) {
  auto key = account("ollama_url");
  ASSERT_TRUE(store_credential(key, "plain").ok());
  ASSERT_TRUE(store_credential(" " + key, "blank-led").ok());
  // This entry was not made under a name from `account()`, so it has to be recorded by hand for
  // `TearDown`.
  used_.push_back(" " + key);
  std::string upper = key;
  // Turns the leading `o` of `ollama_url` into a capital, which must name another, absent entry.
  upper[0] = 'O';
  EXPECT_EQ(get_credential_value(key).value(), "plain");
  EXPECT_EQ(get_credential_value(" " + key).value(), "blank-led");
  EXPECT_EQ(get_credential_value(upper).value(), "");
  EXPECT_EQ(get_credential_value(key + " ").value(), "");
}

TEST_F(SecretServiceTest, EntryIsFoundByServiceAndAccountAndItsLabelHidesTheValue) {
  auto key = account("attr");
  const std::string secret = "s3cr3t-value-0123456789";
  ASSERT_TRUE(store_credential(key, secret).ok());
  std::string id(kAppIdentifier);
  // An independent client finds the entry by the two attributes `service` and `account`, which
  // fixes how entries are stored as well as the value.
  EXPECT_EQ(run_capture("secret-tool lookup service " + id + " account " + key), secret);
  std::string listing = run_capture("secret-tool search --all service " + id + " account " + key + " 2>&1");
  auto label_at = listing.find("label = ");
  ASSERT_NE(label_at, std::string::npos) << listing;
  // Cuts out the label line alone. The listing as a whole may print the secret, so searching all
  // of it would prove nothing about the label.
  std::string label = listing.substr(label_at, listing.find('\n', label_at) - label_at);
  EXPECT_NE(label.find(key), std::string::npos) << label;
  EXPECT_EQ(label.find(secret), std::string::npos) << label;
}

TEST_F(SecretServiceTest, TheWarmUpStoresNothingAndLaterCallsWork) {
  secret_service_store().warm();
  std::string id(kAppIdentifier);
  // Empty output, with the error stream joined in, means that no entry exists under the warm-up's
  // account.
  EXPECT_EQ(run_capture("secret-tool search --all service " + id + " account store-warm-up 2>&1"), "");
  auto key = account("after-warm-up");
  ASSERT_TRUE(store_credential(key, "v").ok());
  EXPECT_EQ(get_credential_value(key).value(), "v");
}

// The warm-up runs at start on the window's thread: a keyring that takes its time (a
// daemon being started, a bus that never answers) must not hold it up.
TEST(CredentialStoreWarmUp, ReturnsAtOnceAndRunsTheStoresWarmUpBeside) {
  // The warm-up runs on another thread. Shared ownership keeps both promises alive for it, and the
  // shared future keeps the lambda copyable.
  auto release = std::make_shared<std::promise<void>>();
  auto ran = std::make_shared<std::promise<void>>();
  CredentialStore slow = memory_credential_store(std::make_shared<MemoryVault>());
  slow.warm = [release, ran, gate = release->get_future().share()] {
    gate.wait();
    ran->set_value();
  };
  auto saved = set_credential_store(slow);
  warm_credential_store();  // would never return if it waited
  // Opened only after the call above has returned. The wait that follows then shows that the
  // warm-up really ran and was not just skipped.
  release->set_value();
  EXPECT_EQ(ran->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  set_credential_store(saved);
  set_credential_store(memory_credential_store(std::make_shared<MemoryVault>()));
  warm_credential_store();  // a store without a warm-up
  set_credential_store(saved);
}

TEST(CredentialStoreFaults, MessagesNameTheFailedStep) {
  auto vault = std::make_shared<MemoryVault>();
  auto saved = set_credential_store(memory_credential_store(vault));
  ASSERT_TRUE(store_credential("k", "v").ok());
  // The vault now refuses at the opening step, so the message speaks of initializing the entry and
  // not of writing it.
  vault->fail = "locked";
  EXPECT_EQ(store_credential("k", "w").error(), "Failed to initialize keyring entry: locked");
  // Opening still works in this store while set, get and remove are refused, so each message must
  // name its own step.
  CredentialStore partly = memory_credential_store(std::make_shared<MemoryVault>());
  partly.set = [](std::string_view, std::string_view) -> Status { return Err_("refused"); };
  partly.get = [](std::string_view) -> Result<std::optional<std::string>> { return Err_("refused"); };
  partly.remove = [](std::string_view) -> Status { return Err_("refused"); };
  set_credential_store(partly);
  EXPECT_EQ(store_credential("k", "v").error(), "Failed to write credential to system keychain: refused");
  EXPECT_EQ(get_credential_value("k").error(), "Failed to retrieve credential from system keychain: refused");
  EXPECT_EQ(delete_credential("k").error(), "Failed to delete credential from system keychain: refused");
  set_credential_store(saved);
}

TEST(SecretServiceRefusals, AccountsTheStoreCannotHoldFailToOpen) {
  auto store = secret_service_store();
  // The explicit length keeps the NUL byte inside the account; as a plain literal it would end
  // after `a`. The next account is not valid UTF-8.
  EXPECT_FALSE(store.open(std::string("a\0b", 3)).ok());
  EXPECT_FALSE(store.open("\xff").ok());
  EXPECT_TRUE(store.open(" any text, even blank-led ").ok());
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// A session bus that accepts the connection and then never says a word: the store must
// give up after its time-out instead of waiting forever. Runs in a fresh child process,
// where no earlier test has connected to a bus yet.
TEST(SecretServiceTimeout, ASilentBusEndsInATimeoutError) {
  // In this style the child starts the test program anew and runs this test from its beginning, so
  // the socket set-up below happens in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testing::TempDir tmp;
  std::string sock = (tmp.path() / "bus").string();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Nothing calls `accept`. The kernel completes the connection from the backlog, so the client
  // gets through and then waits for a reply that never comes.
  ASSERT_EQ(::listen(fd, 8), 0);
  // The child exits with 0 only on the time-out error, and its error output must match as well.
  // The limit of 200 ms appears as `1 second` in the message, so a part of a second is not shown
  // as 0.
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + sock).c_str(), 1);
        auto r = secret_service_store(std::chrono::milliseconds(200)).get("anything");
        bool timed_out = !r.ok() && r.error().find("did not answer within") != std::string::npos;
        std::fprintf(stderr, "%s\n", r.ok() ? "answered" : r.error().c_str());
        std::_Exit(timed_out ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "did not answer within 1 second");
  ::close(fd);
}

}  // namespace
}  // namespace tavrin
