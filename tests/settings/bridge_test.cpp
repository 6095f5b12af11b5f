// The settings, environment and credential commands as the page meets them: through the
// bridge's line transport, in a child process with a temporary HOME.
#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file.h"
#include "settings/env_config.h"
#include "settings/keychain.h"
#include "support/bridge_child.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::BridgeChild;

// An empty object and not null, so a request without arguments still sends its args as {}.
const OJson kNoArgs = OJson::object();

// Returns the keys in iteration order, so comparing with a literal list checks their order as well
// as their names.
std::vector<std::string> keys_of(const OJson& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Gives each test its own home and a separate working folder beside it. A test may start several
// children; what one leaves for the next goes through files under that home, or through the
// keyring in the last test.
class BridgeSettingsTest : public ::testing::Test {
 protected:
  fs::path home() const { return tmp.path() / "home"; }
  fs::path settings_file() const {
    // The default data location below HOME.
    return home() / ".local/share/com.tavrinstudio.tavrin/tavrin/agent-settings.json";
  }
  void SetUp() override {
    fs::create_directories(home());
    fs::create_directories(tmp.path() / "cwd");
  }
  BridgeChild child() const { return BridgeChild::isolated(home(), tmp.path() / "cwd"); }
  testing::TempDir tmp;
};

TEST_F(BridgeSettingsTest, FreshFolderGivesDefaultsAndSetTrustModeWritesAPrettyFile) {
  // Requests in one run are answered by position, r[0] for the first. The read comes before the
  // change, so it must still show "standard".
  auto r = child().run({{"get_agent_settings", kNoArgs}, {"set_trust_mode", {{"mode", "YOLO"}}}});
  EXPECT_EQ(keys_of(r[0]["ok"]),
            (std::vector<std::string>{"workspaceRoot", "trustMode", "homeDir", "commandPlannerEnabled",
                                      "commandPlannerModel", "commandPlannerUseChatLocalModel",
                                      "commandPlannerGgufPath", "useGgufForLocalChat", "sandboxShellInYolo",
                                      "sandboxLevel"}));
  EXPECT_EQ(r[0]["ok"]["workspaceRoot"], home().string());
  EXPECT_EQ(r[0]["ok"]["trustMode"], "standard");
  EXPECT_EQ(r[1]["ok"]["trustMode"], "yolo");
  auto text = read_file(settings_file());
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value(), dump_pretty(r[1]["ok"]));

  // Reading the settings of a fresh home writes no settings file (start-up still lays out the
  // knowledge folder, which is not the settings' doing).
  fs::remove_all(home() / ".local");
  child().run({{"get_agent_settings", kNoArgs}});
  EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(BridgeSettingsTest, AHandEditedFileWithADuplicateKeyLoadsAsDefaults) {
  child().run({{"set_trust_mode", {{"mode", "yolo"}}}});
  std::string text = read_file(settings_file()).value();
  // The saved text ends in a line break and a brace. Cutting those two characters leaves room for
  // a comma and a second trustMode before the object is closed again.
  std::string edited = text.substr(0, text.size() - 2) + ",\n  \"trustMode\": \"yolo\"\n}";
  std::ofstream(settings_file()) << edited;
  auto r = child().run({{"get_agent_settings", kNoArgs}});
  // Both copies say "yolo", so a parser that kept either the first or the last would report it;
  // "standard" shows that the whole file was rejected.
  EXPECT_EQ(r[0]["ok"]["trustMode"], "standard");
}

TEST_F(BridgeSettingsTest, SetWorkspaceRootResolvesStoresTargetsAndRefusesFiles) {
  fs::create_directories(home() / "code" / "app");
  fs::create_directory_symlink(home() / "code" / "app", home() / "app-link");
  std::ofstream(home() / "todo.txt") << "x";
  // When "app-link" is resolved the root is already "code", which holds no such link, so it is
  // found just because lookups start from home. The last request shows that the refused file left
  // the previous root in place.
  auto r = child().run({{"set_workspace_root", {{"path", "code"}}},
                        {"set_workspace_root", {{"path", "app-link"}}},
                        {"set_workspace_root", {{"path", "todo.txt"}}},
                        {"get_agent_settings", kNoArgs}});
  EXPECT_EQ(r[0]["ok"]["workspaceRoot"], (home() / "code").string());
  EXPECT_EQ(r[1]["ok"]["workspaceRoot"], (home() / "code" / "app").string());
  EXPECT_EQ(r[2]["err"], "Workspace path must be an existing directory.");
  EXPECT_EQ(r[3]["ok"]["workspaceRoot"], (home() / "code" / "app").string());
}

TEST_F(BridgeSettingsTest, WithoutAReachableKeychainCommandsFailWithTheirMessages) {
  auto r = child().run({{"has_credential", {{"key", "ollama_url"}}},
                        {"store_credential", {{"key", "ollama_url"}, {"value", "x"}}},
                        {"delete_credential", {{"key", "ollama_url"}}},
                        {"has_llm_configured", kNoArgs},
                        {"get_cloud_api_key_source", kNoArgs},
                        {"get_cloud_api_config", kNoArgs}});
  // Compares the beginning alone, since the rest of the message comes from the failing keychain
  // access and may vary.
  auto starts = [](const OJson& reply, const std::string& prefix) {
    return reply.contains("err") && reply["err"].get<std::string>().rfind(prefix, 0) == 0;
  };
  EXPECT_TRUE(starts(r[0], "Failed to retrieve credential from system keychain: ")) << r[0];
  EXPECT_TRUE(starts(r[1], "Failed to write credential to system keychain: ")) << r[1];
  EXPECT_TRUE(starts(r[2], "Failed to delete credential from system keychain: ")) << r[2];
  // An unreachable keychain is reported as an error here too, and not as "nothing configured".
  EXPECT_TRUE(starts(r[3], "Failed to retrieve credential from system keychain: ")) << r[3];
  // These two still answer: the source is "none" and the base URL is the built-in one. The cloud
  // variables that isolated() sets to empty count as not set.
  EXPECT_EQ(r[4]["ok"], "none");
  EXPECT_EQ(r[5]["ok"]["baseUrl"], "https://api.deepseek.com");
}

TEST_F(BridgeSettingsTest, DotenvInAParentFolderIsLoadedWithoutOverridingAndStopsAtABadLine) {
  // A .env file in the folder fixed at build time would add its own values to the child and spoil
  // the expectations, so the test steps aside if one exists.
  if (auto dir = build_time_dotenv_dir(); dir && fs::is_regular_file(*dir / ".env"))
    GTEST_SKIP() << "the build-time .env in " << *dir << " would leak in; configure with -DTAVRIN_DOTENV_DIR=";
  fs::path project = tmp.path() / "project";
  fs::create_directories(project / "sub" / "deeper");
  // The assignments stand on both sides of a line that cannot be parsed. The first two must take
  // effect and the last must not, so loading stops at the bad line without undoing what came
  // before.
  std::ofstream(project / ".env") << "# keys for development\n"
                                     "CLOUD_API_KEY=sk-from-dotenv-0123456789\n"
                                     "OPENAI_BASE_URL=https://dotenv.example/\n"
                                     "this line is not an assignment\n"
                                     "CLOUD_API_BASE_URL=https://after-the-bad-line.example\n";
  // The environment is spelled out and isolated() is not used, because that sets the cloud
  // variables to empty and a variable already present wins over the file. The working folder lies
  // two levels below the .env, so the search has to climb.
  BridgeChild b{project / "sub" / "deeper",
                {{"HOME", home().string()}, {"PATH", "/usr/bin:/bin"},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}};
  auto r = b.run({{"get_env_llm_config", kNoArgs}, {"get_cloud_api_config", kNoArgs}, {"get_cloud_api_key_source", kNoArgs}});
  // The key and the base URL count as configured from the environment although they came from the
  // file, and env_path stays null.
  EXPECT_EQ(dump_compact(r[0]["ok"]), R"({"deepseek_configured":true,"env_path":null,"cloud_base_url_from_env":true})");
  // The file's value ends in a slash, which the reply drops.
  EXPECT_EQ(r[1]["ok"]["baseUrl"], "https://dotenv.example") << "the line after the bad one was not loaded";
  EXPECT_EQ(r[2]["ok"], "env");

  // Sets the same name that the .env file assigns, so the two sources compete directly.
  b.env["OPENAI_BASE_URL"] = "https://process.example";
  r = b.run({{"get_cloud_api_config", kNoArgs}});
  EXPECT_EQ(r[0]["ok"]["baseUrl"], "https://process.example") << "the process environment wins";
}

// Against the private test keyring only (scripts/test-session).
TEST_F(BridgeSettingsTest, CredentialCommandsWithARunningKeyring) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // Without the marker variable the test is skipped, which keeps it from writing to a developer's
  // own keyring.
  if (!std::getenv("TAVRIN_TEST_KEYRING") || !bus) GTEST_SKIP() << "needs the private test keyring (scripts/test-session)";
  BridgeChild b = child();
  // Replaces the unreachable bus address from isolated() with the one of the running session.
  b.env["DBUS_SESSION_BUS_ADDRESS"] = bus;
  const std::string key = "sk-test-0123456789abcdefghijklmnop";
  std::vector<std::pair<std::string, OJson>> requests = {
      {"store_credential", {{"key", "llm_api_key"}, {"value", key}}},
      {"has_credential", {{"key", "llm_api_key"}}},
      {"get_credential", {{"key", "llm_api_key"}}},
      {"get_cloud_api_key_source", kNoArgs},
      {"get_effective_cloud_api_key", kNoArgs},
  };
  // Adds four requests for each of the two signing secrets, which become replies 5 to 12.
  for (auto secret : {kHitlSecretAccount, kPathGateSecretAccount}) {
    std::string s(secret);
    requests.push_back({"get_credential", {{"key", s}}});
    requests.push_back({"has_credential", {{"key", s}}});
    requests.push_back({"store_credential", {{"key", s}, {"value", "x"}}});
    requests.push_back({"delete_credential", {{"key", s}}});
  }
  auto r = b.run(requests);
  EXPECT_EQ(r[0]["ok"], nullptr) << r[0];
  EXPECT_EQ(r[1]["ok"], true);
  // The cloud key was stored by the first request, yet the page may not read it back.
  EXPECT_TRUE(r[2].contains("err"));
  EXPECT_EQ(r[3]["ok"], "keychain");
  std::string masked = r[4]["ok"].get<std::string>();
  EXPECT_FALSE(masked.empty());
  // The reply may hint at the key but must not contain its first twelve characters.
  EXPECT_EQ(masked.find(key.substr(0, 12)), std::string::npos) << masked;
  // Reading, probing, storing and deleting a signing secret must all be refused, even with a
  // working keychain.
  for (std::size_t i = 5; i < r.size(); ++i) EXPECT_TRUE(r[i].contains("err")) << requests[i].first << r[i];

  // The key is still in the keyring at this point, so the answer "env" shows that a process
  // variable takes precedence.
  b.env["OPENAI_API_KEY"] = "sk-from-env";
  EXPECT_EQ(b.run({{"get_cloud_api_key_source", kNoArgs}})[0]["ok"], "env");
  b.env.erase("OPENAI_API_KEY");
  // The keyring outlives the child processes, so the test removes the key it stored and confirms
  // that it is gone.
  auto cleanup = b.run({{"delete_credential", {{"key", "llm_api_key"}}}, {"has_credential", {{"key", "llm_api_key"}}}});
  EXPECT_EQ(cleanup[1]["ok"], false);
}

}  // namespace
}  // namespace tavrin
