/*
 * Checks how the cloud API key, the cloud base URL and the Ollama address are chosen from the
 * environment, the keychain and the built-in defaults, and how the results are reported. Most
 * tests use the fixture's cleared variables and in-memory vault, changing one source at a time and
 * asking again, so the order of the steps inside a test matters. The last test starts the app as a
 * separate process and looks at what a shell run by it can see of the keys.
 */
#include "settings/env_config.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "settings/settings_fixture.h"
#include "support/bridge_child.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

using testing::CloudEnvTest;

// The order of `kCloudApiKeyVars` decides, not the order of setting. Three earlier names hold an
// empty value, only blanks (a no-break space counts as one) and invalid UTF-8, so the search
// passes them and stops at `OPENAI_API_KEY` before it gets to `CLOUD_API_KEY`.
TEST_F(CloudEnvTest, EnvValueTakesTheFirstNonBlankTrimmedValue) {
  EXPECT_EQ(env_value(kCloudApiKeyVars), std::nullopt);
  env.set("DeepSeek_API_KEY", "");
  env.set("DEEPSEEK_API_KEY", " \t\u00a0 ");
  env.set("deepseek_api_key", "\xff\xfe");  // not UTF-8: counts as unset
  env.set("OPENAI_API_KEY", "  sk-open  ");
  env.set("CLOUD_API_KEY", "sk-cloud");
  EXPECT_EQ(env_value(kCloudApiKeyVars), "sk-open");
  EXPECT_EQ(cloud_api_key().value(), "sk-open");
}

TEST_F(CloudEnvTest, CloudBaseUrlFromEnvThenKeychainThenDefault) {
  EXPECT_EQ(resolved_cloud_api_base_url(), kDefaultCloudApiBaseUrl);
  keychain("cloud_api_base_url", "  https://kc.example/v1//  ");
  EXPECT_EQ(resolved_cloud_api_base_url(), "https://kc.example/v1");
  env.set("OPENAI_API_BASE_URL", " https://third.example/ ");
  // Set after `OPENAI_API_BASE_URL` but listed before it, so this one wins; both beat the keychain
  // entry stored above.
  env.set("OPENAI_BASE_URL", " https://second.example/// ");
  EXPECT_EQ(resolved_cloud_api_base_url(), "https://second.example");
  // The stored URL is still in the vault. Only the failing access makes the lookup fall through to
  // the default.
  vault->fail = "locked";
  env.unset("OPENAI_BASE_URL");
  env.unset("OPENAI_API_BASE_URL");
  EXPECT_EQ(resolved_cloud_api_base_url(), kDefaultCloudApiBaseUrl) << "a keychain failure counts as no value";
}

TEST_F(CloudEnvTest, CloudApiConfigRecord) {
  // The value ` /// ` is not blank, so it counts as coming from the environment, yet stripping its
  // slashes leaves an empty URL. The default flag compares the cleaned URL exactly: a keychain URL
  // with a trailing slash still matches, a host in other letter case does not. A stored key of
  // blanks is no key.
  struct Case {
    std::optional<std::string> env_url, keychain_url, env_key, keychain_key;
    const char* json;
  } cases[] = {
      {{}, {}, {}, {},
       R"({"baseUrl":"https://api.deepseek.com","isDefaultDeepseek":true,"apiKeyConfigured":false,"baseUrlFromEnv":false})"},
      {" /// ", {}, {}, "  ",
       R"({"baseUrl":"","isDefaultDeepseek":false,"apiKeyConfigured":false,"baseUrlFromEnv":true})"},
      {{}, "https://api.deepseek.com/", {}, "sk-kc",
       R"({"baseUrl":"https://api.deepseek.com","isDefaultDeepseek":true,"apiKeyConfigured":true,"baseUrlFromEnv":false})"},
      {"https://API.deepseek.com", {}, "sk-env", {},
       R"({"baseUrl":"https://API.deepseek.com","isDefaultDeepseek":false,"apiKeyConfigured":true,"baseUrlFromEnv":true})"},
  };
  for (const auto& c : cases) {
    // All cases share one fixture, so whatever the previous case set must go first.
    vault->entries.clear();
    env.unset("CLOUD_API_BASE_URL");
    env.unset("CLOUD_API_KEY");
    if (c.env_url) env.set("CLOUD_API_BASE_URL", *c.env_url);
    if (c.env_key) env.set("CLOUD_API_KEY", *c.env_key);
    if (c.keychain_url) keychain("cloud_api_base_url", *c.keychain_url);
    if (c.keychain_key) keychain("llm_api_key", *c.keychain_key);
    EXPECT_EQ(dump_compact(to_json(get_cloud_api_config())), c.json);
  }
  // With the environment key gone only the vault is left to ask, and its failure is reported as no
  // key instead of an error.
  env.unset("CLOUD_API_KEY");
  vault->fail = "locked";
  EXPECT_FALSE(get_cloud_api_config().api_key_configured);
}

TEST_F(CloudEnvTest, OllamaBaseFromArgumentThenKeychainThenDefault) {
  EXPECT_EQ(ollama_base(std::nullopt), kDefaultOllamaBase);
  // A blank argument counts as not given, and the search goes on to the keychain and then the
  // default.
  EXPECT_EQ(ollama_base("   "), kDefaultOllamaBase);
  EXPECT_EQ(ollama_base(" http://10.1.2.3:8080// "), "http://10.1.2.3:8080");
  keychain("ollama_url", "http://kc-host:11434/");
  EXPECT_EQ(ollama_base(""), "http://kc-host:11434");
  EXPECT_EQ(ollama_base("http://arg"), "http://arg");
  // A blank stored address is passed over in the same way.
  keychain("ollama_url", " \t ");
  EXPECT_EQ(ollama_base(std::nullopt), kDefaultOllamaBase);
  vault->fail = "locked";
  EXPECT_EQ(ollama_base(std::nullopt), kDefaultOllamaBase);
}

TEST_F(CloudEnvTest, HasLlmConfigured) {
  EXPECT_FALSE(has_llm_configured().value());
  keychain("llm_api_key", "   ");
  EXPECT_FALSE(has_llm_configured().value()) << "a blank stored key counts as absent";
  keychain("ollama_url", "http://127.0.0.1:11434");
  EXPECT_TRUE(has_llm_configured().value()) << "a local server address alone is enough";
  // Unlike the base URL lookups, this one hands the keychain failure to its caller, even though a
  // usable address is still stored.
  vault->fail = "access refused";
  EXPECT_EQ(has_llm_configured().error(), "Failed to initialize keyring entry: access refused");
  env.set("deepseek_api_key", "sk-x");
  EXPECT_TRUE(has_llm_configured().value()) << "the environment answers before the keychain is asked";
}

TEST_F(CloudEnvTest, KeySourcePrefersTheEnvironment) {
  EXPECT_EQ(to_text(cloud_api_key_source()), "none");
  keychain("llm_api_key", " \n");
  EXPECT_EQ(to_text(cloud_api_key_source()), "none");
  keychain("llm_api_key", "sk-kc");
  EXPECT_EQ(to_text(cloud_api_key_source()), "keychain");
  env.set("DEEPSEEK_API_KEY", "sk-env");
  EXPECT_EQ(to_text(cloud_api_key_source()), "env");
  // The key `sk-kc` is still stored, so without the failure set next the answer would be
  // `keychain`.
  env.unset("DEEPSEEK_API_KEY");
  vault->fail = "locked";
  EXPECT_EQ(to_text(cloud_api_key_source()), "none");
}

TEST_F(CloudEnvTest, EffectiveKeyIsMaskedAndKeychainFailuresPassOn) {
  EXPECT_EQ(effective_cloud_api_key().value(), "");
  // For a long key the mask keeps the first three and the last four characters: `sk-`, four stars,
  // `stuv`.
  const std::string key = "sk-0123456789abcdefghijklmnopqrstuv";
  keychain("llm_api_key", key);
  std::string masked = effective_cloud_api_key().value();
  EXPECT_EQ(masked, "sk-****stuv");
  // The value is trimmed before it is masked; otherwise the visible tail would include the
  // trailing blank.
  env.set("CLOUD_API_KEY", "  sk-env-key-0123456789-XYZW ");
  EXPECT_EQ(effective_cloud_api_key().value(), "sk-****XYZW");
  env.unset("CLOUD_API_KEY");
  vault->fail = "locked";
  EXPECT_EQ(effective_cloud_api_key().error(), "Failed to initialize keyring entry: locked");
}

TEST(MaskSecret, NeverShowsMoreThanAFewCharacters) {
  // Up to 7 characters nothing is shown, 8 show the last two, and 16 show three at the front and
  // four at the end. The stars are four whatever the length. The Cyrillic key has 16 letters in 32
  // bytes and is masked like the 16-letter Latin one, so characters are counted, not bytes.
  struct Case {
    const char* key;
    const char* masked;
  } cases[] = {{"", ""}, {"abc", "****"}, {"abcdefg", "****"}, {"abcdefgh", "****gh"},
               {"abcdefghijklmnop", "abc****mnop"}, {"ключключключключ", "клю****ключ"}};
  for (const auto& c : cases) EXPECT_EQ(mask_secret(c.key), c.masked) << c.key;
}

TEST_F(CloudEnvTest, EnvLlmConfigReportsOnlyTheBuildFolderOrTheCurrentFolder) {
  testing::TempDir tmp;
  auto build = tmp.path() / "build", cwd = tmp.path() / "parent" / "cwd";
  std::filesystem::create_directories(build);
  std::filesystem::create_directories(cwd);
  std::ofstream(tmp.path() / "parent" / ".env") << "X=1\n";
  auto cfg = get_env_llm_config_from(build, cwd);
  EXPECT_EQ(dump_compact(to_json(cfg)),
            R"({"deepseek_configured":false,"env_path":null,"cloud_base_url_from_env":false})")
      << "a parent's .env is loaded at start but not reported";

  std::ofstream(cwd / ".env") << "X=1\n";
  EXPECT_EQ(get_env_llm_config_from(build, cwd).env_path, (cwd / ".env").string());
  // With neither folder given there is nowhere to look, and the process's real current folder is
  // not used instead.
  EXPECT_EQ(get_env_llm_config_from(std::nullopt, std::nullopt).env_path, std::nullopt);
  // Both folders now hold a file, and the build folder is reported first.
  std::ofstream(build / ".env") << "X=1\n";
  env.set("OPENAI_API_KEY", "k");
  // A lone slash is enough to count as set, although nothing would be left of it as a URL.
  env.set("CLOUD_API_BASE_URL", "/");
  cfg = get_env_llm_config_from(build, cwd);
  EXPECT_EQ(cfg.env_path, (build / ".env").string());
  EXPECT_TRUE(cfg.deepseek_configured);
  EXPECT_TRUE(cfg.cloud_base_url_from_env);
}


// The keys the app was given (its environment) or found (a .env file) stay usable by the
// app but out of its children's reach: the shell's environment has none, the app's
// /proc/PID/environ (read from the app's own shell) shows none, and the app is not
// dumpable, so a child without the right to trace it cannot read that file at all.
TEST(ApiKeyProtection, ChildrenOfTheAppCannotReadTheKeys) {
  testing::TempDir dir;
  const std::filesystem::path home = std::filesystem::canonical(dir.path());
  std::ofstream(home / ".env") << "CLOUD_API_KEY=sk-dotenv-5150\n";
  auto bridge = testing::BridgeChild::isolated(home, home);
  // Drops key variables that the test run itself may have inherited, so the app can only get the
  // two keys planted here.
  for (auto n : kCloudApiKeyVars) bridge.env.erase(std::string(n));
  bridge.env["DEEPSEEK_API_KEY"] = "sk-env-4711";
  // A harmless variable that shows whether the read of the app's environment worked. Without it, a
  // missing key could just mean that nothing was read.
  bridge.env["TAVRIN_TEST_MARK"] = "visible";
  bridge.env["SHELL"] = "/bin/bash";
  // `$PPID` in the shell is the app. `tr` turns the NUL separators into lines, and `2>&1` puts a
  // refusal into the captured text. What follows `---` is the shell's own environment.
  const OJson probe = {{"command", "tr '\\0' '\\n' < /proc/$PPID/environ 2>&1; echo ---; env"}, {"cwd", home.string()}};
  auto seen_by_child = [&](const testing::BridgeChild& b) {
    // The first request must answer true, which proves that the app itself still has a key while
    // the shell sees none.
    auto replies = b.run({{"has_llm_configured", OJson::object()}, {"shell_session_run", probe}});
    EXPECT_EQ(replies[0]["ok"], true) << replies[0].dump();
    return replies[1]["ok"]["stdout"].get<std::string>();
  };

  std::string out = seen_by_child(bridge);
  EXPECT_EQ(out.find("sk-env-4711"), std::string::npos) << out;
  EXPECT_EQ(out.find("sk-dotenv-5150"), std::string::npos) << out;
  std::string from_proc = out.substr(0, out.find("---"));
  if (::geteuid() == 0) {
    // Root may trace anything, so the read works: what hides the key is that it was wiped.
    EXPECT_NE(from_proc.find("TAVRIN_TEST_MARK=visible"), std::string::npos) << from_proc;
  } else {
    EXPECT_NE(from_proc.find("Permission denied"), std::string::npos) << from_proc;
  }

  // As root, the same again with every capability dropped for the app and its children
  // (same user, no right to trace): only the app being non-dumpable refuses the read.
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) return;
  // A program started by root gets its capabilities from the inheritable and the bounding set, so
  // both have to be emptied for the app to start with none.
  bridge.launcher = {"/usr/bin/setpriv", "--bounding-set=-all", "--inh-caps=-all"};
  from_proc = seen_by_child(bridge);
  from_proc = from_proc.substr(0, from_proc.find("---"));
  EXPECT_NE(from_proc.find("Permission denied"), std::string::npos) << from_proc;
}

}  // namespace
}  // namespace tavrin
