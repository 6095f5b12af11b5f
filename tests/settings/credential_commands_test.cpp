#include <gtest/gtest.h>

#include "commands/registrations.h"
#include "settings/settings_fixture.h"
#include "support/command_harness.h"

namespace tavrin {
namespace {

class CredentialCommandsTest : public testing::CloudEnvTest, public testing::CommandHarness {
 protected:
  CredentialCommandsTest() : CommandHarness(register_settings_commands) {}
};

TEST_F(CredentialCommandsTest, SigningSecretsAreOutOfReachOfAllFourCommands) {
  for (auto account : {kHitlSecretAccount, kPathGateSecretAccount}) {
    std::string key(account);
    keychain(key, "stored-secret");
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, OJson>>{
             {"get_credential", {{"key", key}}},
             {"has_credential", {{"key", key}}},
             {"store_credential", {{"key", key}, {"value", "replaced"}}},
             {"delete_credential", {{"key", key}}}}) {
      auto r = call(cmd, args);
      ASSERT_FALSE(r.ok()) << cmd << " " << key;
      // The refusal names the account but must not carry the stored value along.
      EXPECT_NE(r.error().find(key), std::string::npos) << r.error();
      EXPECT_EQ(r.error().find("stored-secret"), std::string::npos);
    }
    // Checked after all four calls, so neither the store nor the delete may have got through
    // before its error.
    EXPECT_EQ(vault->entries[key], "stored-secret");
    // The block sits in the commands and not in the module function, which the app's own code can
    // still use.
    EXPECT_EQ(get_credential_value(key).value(), "stored-secret") << "the module still reaches it";
  }
}

TEST_F(CredentialCommandsTest, TheCloudKeyCanBeStoredTestedAndDeletedButNotRead) {
  EXPECT_EQ(call("store_credential", {{"key", "llm_api_key"}, {"value", "sk-secret"}}).value(), nullptr);
  // The read is refused while the key is present, so the error is not a matter of a missing entry.
  auto read = call("get_credential", {{"key", "llm_api_key"}});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().find("sk-secret"), std::string::npos);
  EXPECT_EQ(call("has_credential", {{"key", "llm_api_key"}}).value(), true);
  EXPECT_EQ(call("delete_credential", {{"key", "llm_api_key"}}).value(), nullptr);
  EXPECT_EQ(call("has_credential", {{"key", "llm_api_key"}}).value(), false);
}

TEST_F(CredentialCommandsTest, HasCredentialAndGetCredentialOnOrdinaryKeys) {
  // A key that was not stored is no error: it reads as empty, is reported absent and can be
  // deleted.
  EXPECT_EQ(call("get_credential", {{"key", "never"}}).value(), "");
  EXPECT_EQ(call("has_credential", {{"key", "never"}}).value(), false);
  EXPECT_EQ(call("delete_credential", {{"key", "never"}}).value(), nullptr);
  ASSERT_TRUE(call("store_credential", {{"key", "ollama_url"}, {"value", " \t "}}).ok());
  // A value of blanks counts as not set, although it is stored and returned unchanged.
  EXPECT_EQ(call("has_credential", {{"key", "ollama_url"}}).value(), false);
  EXPECT_EQ(call("get_credential", {{"key", "ollama_url"}}).value(), " \t ");
  ASSERT_TRUE(call("store_credential", {{"key", "ollama_url"}, {"value", "http://a"}}).ok());
  ASSERT_TRUE(call("store_credential", {{"key", "ollama_url"}, {"value", "http://b"}}).ok());
  EXPECT_EQ(call("get_credential", {{"key", "ollama_url"}}).value(), "http://b");
  // Key names are not trimmed, so the leading space makes this a different key.
  EXPECT_EQ(call("get_credential", {{"key", " ollama_url"}}).value(), "");

  vault->fail = "locked";
  EXPECT_EQ(call("has_credential", {{"key", "ollama_url"}}).error(), "Failed to initialize keyring entry: locked")
      << "a keychain failure is an error, not false";
  // The vault is still failing here, yet the missing argument is what gets reported, so arguments
  // are checked before the keychain is touched.
  EXPECT_EQ(call("store_credential", {{"key", "k"}}).error(),
            "invalid args `value` for command `store_credential`: command store_credential missing required key value");
}

TEST_F(CredentialCommandsTest, TheCloudBaseUrlMustBeAnHttpAddress) {
  // Besides foreign schemes, this includes addresses with the right scheme but no host.
  for (const char* bad : {"not a url at all", "file:///etc", "ftp://host/v1", "http://", "https:///v1", "javascript:x"}) {
    auto r = call("store_credential", {{"key", "cloud_api_base_url"}, {"value", bad}});
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_NE(r.error().find("http:// or https://"), std::string::npos) << r.error();
    // Uses count because indexing a map would add the entry it is looking for.
    EXPECT_EQ(vault->entries.count("cloud_api_base_url"), 0u) << bad;
  }
  // Case and outer spaces do not matter to the check, and an empty value passes. The text is
  // stored just as given, spaces included.
  for (const char* good : {"https://api.example.com/v1", " HTTP://127.0.0.1:1234/v1 ", ""}) {
    EXPECT_TRUE(call("store_credential", {{"key", "cloud_api_base_url"}, {"value", good}}).ok()) << good;
    EXPECT_EQ(vault->entries["cloud_api_base_url"], good);
  }
  EXPECT_TRUE(call("store_credential", {{"key", "ollama_url"}, {"value", "not a url"}}).ok()) << "only the cloud base URL";
}

}  // namespace
}  // namespace tavrin
