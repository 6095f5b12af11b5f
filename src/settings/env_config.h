// Where the model back ends are and whether they are configured: the cloud API key and
// base URL from the environment (after the .env files are loaded into it) or the keychain,
// the local model server address from the caller, the keychain or the built-in default.
// The environment is written only by load_dotenv_files(), once at start-up before any
// other thread runs; everything else reads it (and the keychain) anew at every call.
// The API-key variables are the exception: protect_api_keys(), the first thing the
// programs do, moves those the process was given into a private table, wipes them from
// the original environment block (what /proc/PID/environ shows) and makes the process
// non-dumpable, so no child can read them from our environment or memory; key variables
// of the .env files go straight into that table. So no child of ours ever inherits a key.
// Keychain failures are passed on by cloud_api_key(), has_llm_configured() and
// effective_cloud_api_key(); the other lookups treat them as "no value". Thread-safe
// after start-up.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tavrin {

// Searched in this order; the first non-blank value wins.
inline constexpr std::array<std::string_view, 5> kCloudApiKeyVars = {
    "DeepSeek_API_KEY", "DEEPSEEK_API_KEY", "deepseek_api_key", "OPENAI_API_KEY", "CLOUD_API_KEY"};
inline constexpr std::array<std::string_view, 3> kCloudBaseUrlVars = {
    "CLOUD_API_BASE_URL", "OPENAI_BASE_URL", "OPENAI_API_BASE_URL"};

inline constexpr std::string_view kDefaultCloudApiBaseUrl = "https://api.deepseek.com";
inline constexpr std::string_view kDefaultOllamaBase = "http://127.0.0.1:11434";

// Our environment ("NAME=value" entries) without the API-key variables and without
// `also_drop`: what a child program that needs the desktop session gets (the one filter
// every child runner is handed).
std::vector<std::string> environment_without_api_keys(std::span<const std::string_view> also_drop = {});

// The first of `names` that is set (in the kept-key table, else in the environment), valid
// UTF-8 and non-blank, trimmed.
std::optional<std::string> env_value(std::span<const std::string_view> names);

// True for one of the API-key variable names.
bool is_api_key_variable(std::string_view name);
// At start, before any other thread: keeps the key variables of the environment in the
// private table, removes them from the environment and from the original environment
// block, and makes the process non-dumpable (children cannot read /proc/PID/environ or
// our memory).
void protect_api_keys();
// Our environment plus the kept key variables ("NAME=value"), for a restart of the app.
std::vector<std::string> environment_with_kept_keys();

// Trimmed, without any trailing "/".
std::string normalize_base_url(std::string_view url);

// The cloud base URL: the environment, else the keychain "cloud_api_base_url", else the
// default endpoint.
std::string resolved_cloud_api_base_url();
// The local model server: `address` when non-blank, else the keychain "ollama_url",
// else the default address.
std::string ollama_base(std::optional<std::string_view> address);

// The cloud API key in effect: the environment's (trimmed), else the keychain
// "llm_api_key" as stored (empty when nothing is stored); a keychain failure is an error.
Result<std::string> cloud_api_key();

enum class CloudApiKeySource { Env, Keychain, None };
std::string_view to_text(CloudApiKeySource source);  // "env", "keychain", "none"
CloudApiKeySource cloud_api_key_source();

// The .env folder fixed at build time (nothing when the build turned it off).
std::optional<std::filesystem::path> build_time_dotenv_dir();

// Loads `build_dir`/.env when it is a regular file, then the first .env found in `cwd`
// or one of its parents. Variables already set keep their values; a bad line ends the
// loading of its file, keeping the lines before it. Never fails.
void load_dotenv_files_from(const std::optional<std::filesystem::path>& build_dir,
                            const std::filesystem::path& cwd);
// The same with the build-time folder and the current working folder.
void load_dotenv_files();

struct EnvLlmConfig {
  bool deepseek_configured = false;
  std::optional<std::string> env_path;
  bool cloud_base_url_from_env = false;
};
EnvLlmConfig get_env_llm_config_from(const std::optional<std::filesystem::path>& build_dir,
                                     const std::optional<std::filesystem::path>& cwd);
EnvLlmConfig get_env_llm_config();
OJson to_json(const EnvLlmConfig& config);

struct CloudApiConfig {
  std::string base_url;
  bool is_default_deepseek = false;
  bool api_key_configured = false;
  bool base_url_from_env = false;
};
CloudApiConfig get_cloud_api_config();
OJson to_json(const CloudApiConfig& config);

// A cloud key, or a stored cloud key or local server address, is available.
Result<bool> has_llm_configured();
// The key in effect, masked so that it cannot be read back; empty when there is none.
Result<std::string> effective_cloud_api_key();
std::string mask_secret(std::string_view key);

}  // namespace tavrin
