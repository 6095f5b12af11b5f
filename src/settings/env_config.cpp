/*
 * Finds the language model's keys and addresses, and keeps the keys out of the process
 * environment. Key variables live in a private table, filled by protect_api_keys from the
 * environment and by the .env loader from files; other .env variables go into the environment.
 * Lookups go through env_value, which asks the table and then the environment, and callers turn to
 * the keychain and then to a built-in default where there is one. The first value set for a name
 * stays, so the two fillers may run in either order. Both change the environment, which is not
 * thread-safe, so they belong before other threads start.
 */
#include "settings/env_config.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "config/build_settings.h"
#include "core/atomic_file.h"
#include "core/text.h"
#include "settings/dotenv.h"
#include "settings/keychain.h"

// POSIX leaves this declaration to the program.
extern char** environ;

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The key variables the process was given or found in a .env file, never in `environ`.
struct KeptKeys {
  std::mutex mu;
  // std::less<> allows a lookup by string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
};
KeptKeys& kept_keys() {
  // Built on first use, which the language makes safe between threads.
  static KeptKeys keys;
  return keys;
}

std::optional<std::string> kept_key(std::string_view name) {
  auto& k = kept_keys();
  std::lock_guard lock(k.mu);
  auto it = k.values.find(name);
  if (it == k.values.end()) return std::nullopt;
  // Returns a copy, since a reference would outlive the lock.
  return it->second;
}

// Keeps `value` unless the name is set already, in the table or the environment.
void keep_key(const std::string& name, const std::string& value) {
  // A variable that is set but empty also counts as set. emplace below leaves an existing entry
  // alone, so the first value kept wins.
  if (std::getenv(name.c_str())) return;
  auto& k = kept_keys();
  std::lock_guard lock(k.mu);
  k.values.emplace(name, value);
}

// The environment block the process started with, as the kernel reports it (fields 50
// and 51 of /proc/self/stat); it stays what /proc/PID/environ shows, whatever setenv does.
std::optional<std::pair<char*, char*>> original_environment_block() {
  auto stat = read_file("/proc/self/stat");
  if (!stat) return std::nullopt;
  // Field 2 is the command name in parentheses, which may itself hold spaces and ")". Counting
  // starts after the last ")", where field 3 begins.
  auto close = stat.value().rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.value().substr(close + 1));
  std::string field;
  std::uintptr_t start = 0, end = 0;
  for (int i = 3; i <= 51 && fields >> field; ++i) {
    if (i == 50) start = std::stoull(field);
    if (i == 51) end = std::stoull(field);
  }
  // A line that ends early leaves `end` at zero and is refused here.
  if (start == 0 || end <= start) return std::nullopt;
  return std::pair{reinterpret_cast<char*>(start), reinterpret_cast<char*>(end)};
}

// Overwrites every key entry ("NAME=value") of the original block with NUL bytes.
void wipe_keys_from_original_block() {
  auto block = original_environment_block();
  if (!block) return;
  for (char* p = block->first; p < block->second;) {
    // The length is bounded by the block's end and measured before the wipe, because afterwards it
    // would read as zero.
    std::size_t len = ::strnlen(p, static_cast<std::size_t>(block->second - p));
    std::string_view entry(p, len);
    if (is_api_key_variable(entry.substr(0, entry.find('=')))) std::memset(p, 0, len);
    // One more than the length steps over the closing NUL: for "A=1" the length is 3 and the next
    // entry starts 4 bytes on.
    p += len + 1;
  }
}

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Sets the file's variables that are not set yet; stops at a line it cannot read.
void load_dotenv_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return;
  // A parse error is not reported; the entries read before it are still applied.
  for (const auto& [name, value] : parse_dotenv(text.value()).entries) {
    // Keys go to the table so that child processes do not inherit them. The 0 passed to setenv
    // below means an existing variable is not overwritten.
    if (is_api_key_variable(name)) keep_key(name, value);
    else ::setenv(name.c_str(), value.c_str(), 0);
  }
}

std::optional<fs::path> find_upward(fs::path dir, std::string_view name) {
  while (true) {
    fs::path candidate = dir / name;
    if (regular_file_at(candidate)) return candidate;
    fs::path parent = dir.parent_path();
    // From "/a/b" this tries "/a/b", "/a" and "/". The root is its own parent, and a relative path
    // ends in an empty one; either stops the loop.
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

// A keychain value, trimmed and without trailing slashes, when it is non-blank; failures
// count as no value.
std::optional<std::string> keychain_url(std::string_view account) {
  auto v = get_credential_value(account);
  if (!v || trim(v.value()).empty()) return std::nullopt;
  return normalize_base_url(v.value());
}

// A keychain value whose trimmed form is non-empty.
Result<bool> keychain_has(std::string_view account) {
  // Unlike keychain_url, this passes a keychain failure on, so the caller decides whether it means
  // "no".
  auto v = TRY(get_credential_value(account));
  return !trim(v).empty();
}

}  // namespace

std::vector<std::string> environment_without_api_keys(std::span<const std::string_view> also_drop) {
  std::vector<std::string> env;
  // environ itself can be null, for example after clearenv, hence the first test.
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (!is_api_key_variable(name) && std::find(also_drop.begin(), also_drop.end(), name) == also_drop.end())
      env.emplace_back(entry);
  }
  return env;
}

// The names are tried in order and the first usable value is returned trimmed. A blank or
// non-UTF-8 value moves on to the next name; a blank one in the table also hides the environment's
// value of that name.
std::optional<std::string> env_value(std::span<const std::string_view> names) {
  for (auto name : names) {
    std::optional<std::string> raw = kept_key(name);
    if (!raw)
      if (const char* set = std::getenv(std::string(name).c_str())) raw = set;
    if (!raw || !is_valid_utf8(*raw)) continue;
    auto v = trim(*raw);
    if (!v.empty()) return std::string(v);
  }
  return std::nullopt;
}

bool is_api_key_variable(std::string_view name) {
  return std::find(kCloudApiKeyVars.begin(), kCloudApiKeyVars.end(), name) != kCloudApiKeyVars.end();
}

// The order matters. The value is copied first, because getenv points into memory that is wiped
// later. The variable is unset before keep_key, which does nothing while it is still set. The wipe
// comes after all copies are made. Clearing the dumpable flag at the end turns off core dumps and
// keeps unprivileged processes from attaching with ptrace.
void protect_api_keys() {
  for (auto name : kCloudApiKeyVars) {
    std::string n(name);
    if (const char* v = std::getenv(n.c_str())) {
      std::string value = v;
      ::unsetenv(n.c_str());
      keep_key(n, value);
    }
  }
  wipe_keys_from_original_block();
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::vector<std::string> environment_with_kept_keys() {
  // Starting without any key variable means no name appears twice. Keys come from the table alone,
  // so those the process was started with appear only after protect_api_keys has run.
  std::vector<std::string> env = environment_without_api_keys();
  auto& k = kept_keys();
  std::lock_guard lock(k.mu);
  for (const auto& [name, value] : k.values) env.push_back(name + "=" + value);
  return env;
}

std::string normalize_base_url(std::string_view url) {
  auto v = trim(url);
  while (!v.empty() && v.back() == '/') v.remove_suffix(1);
  return std::string(v);
}

std::string resolved_cloud_api_base_url() {
  if (auto v = env_value(kCloudBaseUrlVars)) return normalize_base_url(*v);
  if (auto v = keychain_url(kCloudBaseUrlAccount)) return *v;
  return std::string(kDefaultCloudApiBaseUrl);
}

// A non-blank address from the caller wins over the keychain; the environment is not asked.
std::string ollama_base(std::optional<std::string_view> address) {
  if (address && !trim(*address).empty()) return normalize_base_url(*address);
  if (auto v = keychain_url(kOllamaUrlAccount)) return *v;
  return std::string(kDefaultOllamaBase);
}

Result<std::string> cloud_api_key() {
  // A value from the environment arrives trimmed, while the keychain's is returned as
  // get_credential_value gives it, errors included.
  if (auto v = env_value(kCloudApiKeyVars)) return *v;
  return get_credential_value(kLlmApiKeyAccount);
}

std::string_view to_text(CloudApiKeySource source) {
  switch (source) {
    case CloudApiKeySource::Env: return "env";
    case CloudApiKeySource::Keychain: return "keychain";
    case CloudApiKeySource::None: break;
  }
  // Serves None and also a value outside the enumeration.
  return "none";
}

CloudApiKeySource cloud_api_key_source() {
  if (env_value(kCloudApiKeyVars)) return CloudApiKeySource::Env;
  auto has = keychain_has(kLlmApiKeyAccount);
  // A keychain failure is reported as no key, not as an error.
  if (has && has.value()) return CloudApiKeySource::Keychain;
  return CloudApiKeySource::None;
}

std::optional<fs::path> build_time_dotenv_dir() {
  std::string_view dir = kDotenvDir;
  if (dir.empty()) return std::nullopt;
  return fs::path(dir);
}

void load_dotenv_files_from(const std::optional<fs::path>& build_dir, const fs::path& cwd) {
  // This file is loaded first and later ones do not overwrite, so its values win over those of a
  // file found upward from the current folder.
  if (build_dir && regular_file_at(*build_dir / ".env")) load_dotenv_file(*build_dir / ".env");
  if (cwd.empty()) return;
  if (auto found = find_upward(cwd, ".env")) load_dotenv_file(*found);
}

void load_dotenv_files() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  // An unknown current folder is passed as an empty path, which skips the upward search.
  load_dotenv_files_from(build_time_dotenv_dir(), ec ? fs::path() : cwd);
}

// Reports only and loads nothing. The build folder's file is named before the current folder's, in
// the order of loading, and parent folders are not searched here.
EnvLlmConfig get_env_llm_config_from(const std::optional<fs::path>& build_dir,
                                     const std::optional<fs::path>& cwd) {
  EnvLlmConfig c;
  c.deepseek_configured = env_value(kCloudApiKeyVars).has_value();
  if (build_dir && regular_file_at(*build_dir / ".env"))
    c.env_path = utf8_lossy((*build_dir / ".env").string());
  else if (cwd && regular_file_at(*cwd / ".env"))
    c.env_path = utf8_lossy((*cwd / ".env").string());
  c.cloud_base_url_from_env = env_value(kCloudBaseUrlVars).has_value();
  return c;
}

EnvLlmConfig get_env_llm_config() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  return get_env_llm_config_from(build_time_dotenv_dir(), ec ? std::nullopt : std::optional<fs::path>(cwd));
}

OJson to_json(const EnvLlmConfig& config) {
  OJson j = OJson::object();
  j["deepseek_configured"] = config.deepseek_configured;
  // The key is always written, as null when no file was found.
  j["env_path"] = config.env_path ? OJson(*config.env_path) : OJson(nullptr);
  j["cloud_base_url_from_env"] = config.cloud_base_url_from_env;
  return j;
}

CloudApiConfig get_cloud_api_config() {
  CloudApiConfig c;
  c.base_url = resolved_cloud_api_base_url();
  std::string normalized = normalize_base_url(c.base_url);
  // The comparison is exact after normalizing, so a trailing slash makes no difference but a
  // difference in case does.
  c.is_default_deepseek = !normalized.empty() && normalized == kDefaultCloudApiBaseUrl;
  // With a key in the environment the keychain is not asked at all.
  if (env_value(kCloudApiKeyVars)) {
    c.api_key_configured = true;
  } else {
    auto has = keychain_has(kLlmApiKeyAccount);
    c.api_key_configured = has && has.value();
  }
  c.base_url_from_env = env_value(kCloudBaseUrlVars).has_value();
  return c;
}

OJson to_json(const CloudApiConfig& config) {
  OJson j = OJson::object();
  j["baseUrl"] = config.base_url;
  j["isDefaultDeepseek"] = config.is_default_deepseek;
  j["apiKeyConfigured"] = config.api_key_configured;
  j["baseUrlFromEnv"] = config.base_url_from_env;
  return j;
}

Result<bool> has_llm_configured() {
  if (env_value(kCloudApiKeyVars)) return true;
  // A keychain failure ends the call with its error, so "not configured" is answered only when the
  // keychain could be read.
  if (TRY(keychain_has(kLlmApiKeyAccount))) return true;
  return keychain_has(kOllamaUrlAccount);
}

// Counts characters, not bytes, and uses four stars whatever the length. A key of 5 gives "****",
// "abcdefghij" (10) gives "****ij", and "abcdefghijklmnop" (16) gives "abc****mnop".
std::string mask_secret(std::string_view key) {
  std::size_t n = char_count(key);
  if (n == 0) return {};
  if (n < 8) return "****";
  if (n < 16) return "****" + last_chars(key, 2);
  return truncate_chars(key, 3) + "****" + last_chars(key, 4);
}

Result<std::string> effective_cloud_api_key() {
  auto key = TRY(cloud_api_key());
  // Only the masked form leaves this function; an empty key gives an empty text.
  return mask_secret(key);
}

}  // namespace tavrin
