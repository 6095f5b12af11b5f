#include "model/keychain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "config/identity.h"

namespace tavrin {
namespace {

// These tests write to the Secret Service, so they run only inside the private keyring
// session that scripts/test-session starts, never against a developer's own keyring.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("TAVRIN_TEST_KEYRING")) GTEST_SKIP() << "needs the private test keyring (scripts/test-session)";
  }
  // Accounts unique to this test process, so parallel tests never share an entry.
  static std::string unique_account(const std::string& base) {
    static const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
    return base + "-" + suffix;
  }
  void TearDown() override {
    for (const auto& a : used_) (void)delete_credential(a);
  }
  std::string account(const std::string& base) {
    used_.push_back(unique_account(base));
    return used_.back();
  }
  std::vector<std::string> used_;
};

std::string run_capture(const std::string& cmd) {
  std::string out;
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
  EXPECT_EQ(missing.value(), "");
  EXPECT_TRUE(delete_credential(key).ok()) << "deleting a missing entry succeeds";

  ASSERT_TRUE(store_credential(key, "first").ok());
  ASSERT_TRUE(store_credential(key, "  sëcond value  ").ok());
  EXPECT_EQ(get_credential_value(key).value(), "  sëcond value  ");

  ASSERT_TRUE(delete_credential(key).ok());
  EXPECT_EQ(get_credential_value(key).value(), "");
  EXPECT_TRUE(delete_credential(key).ok());
}

TEST_F(SecretServiceTest, KeysAreExactAndCaseSensitive) {
  auto key = account("ollama_url");
  ASSERT_TRUE(store_credential(key, "plain").ok());
  ASSERT_TRUE(store_credential(" " + key, "blank-led").ok());
  used_.push_back(" " + key);
  std::string upper = key;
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
  EXPECT_EQ(run_capture("secret-tool lookup service " + id + " account " + key), secret);
  std::string listing = run_capture("secret-tool search --all service " + id + " account " + key + " 2>&1");
  auto label_at = listing.find("label = ");
  ASSERT_NE(label_at, std::string::npos) << listing;
  std::string label = listing.substr(label_at, listing.find('\n', label_at) - label_at);
  EXPECT_NE(label.find(key), std::string::npos) << label;
  EXPECT_EQ(label.find(secret), std::string::npos) << label;
}

TEST(CredentialStoreFaults, MessagesNameTheFailedStep) {
  auto vault = std::make_shared<MemoryVault>();
  auto saved = set_credential_store(memory_credential_store(vault));
  ASSERT_TRUE(store_credential("k", "v").ok());
  vault->fail = "locked";
  EXPECT_EQ(store_credential("k", "w").error(), "Failed to initialize keyring entry: locked");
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
  EXPECT_FALSE(store.open(std::string("a\0b", 3)).ok());
  EXPECT_FALSE(store.open("\xff").ok());
  EXPECT_TRUE(store.open(" any text, even blank-led ").ok());
}

}  // namespace
}  // namespace tavrin
