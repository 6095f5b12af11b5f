// Shared pieces of the gate tests: a token environment with a hand-moved clock and an
// in-memory secret store, and helpers that read an error payload text.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "gates/signed_token.h"
#include "core/json.h"

namespace tavrin::testing {

struct FakeTokenEnv {
  std::atomic<std::uint64_t> now{1'700'000'000};
  std::mutex mu;
  std::map<std::string, std::string> secrets;
  int stores = 0;

  TokenEnv env() {
    return TokenEnv{
        [this]() -> std::optional<std::uint64_t> { return now.load(); },
        [this](const std::string& account) -> GateResult {
          std::lock_guard lock(mu);
          auto it = secrets.find(account);
          return it == secrets.end() ? std::string() : it->second;
        },
        [this](const std::string& account, const std::string& value) -> GateStatus {
          std::lock_guard lock(mu);
          secrets[account] = value;
          ++stores;
          return {};
        },
    };
  }
};

// The payload's field, or "<not a payload: TEXT>".
inline std::string payload_field(const std::string& error_text, const char* key) {
  auto j = parse_json_strict(error_text);
  if (!j.ok() || !j->is_object()) return "<not a payload: " + error_text + ">";
  auto it = j->find(key);
  if (it == j->end()) return "<absent>";
  return it->is_string() ? it->get<std::string>() : it->dump();
}
inline std::string message_of(const std::string& error_text) { return payload_field(error_text, "message"); }

}  // namespace tavrin::testing

#include <filesystem>
#include <memory>

#include "commands/command_table.h"
#include "settings/keychain.h"
#include "shell/headless_shell.h"
#include "support/test_paths.h"

namespace tavrin::testing {

// The whole command table over a headless shell, a scratch HOME, an in-memory keychain
// and a workspace root of its own.
class CommandHarness {
 public:
  CommandHarness() : saved_store_(set_credential_store(memory_credential_store(vault_))) {
    register_all_commands(table_);
    root_ = std::filesystem::canonical(home_.path()) / "work";
    std::filesystem::create_directories(root_);
    set_root(root_);
  }
  ~CommandHarness() { set_credential_store(saved_store_); }

  void set_root(const std::filesystem::path& root) {
    std::lock_guard lock(state_.agent_settings.mu);
    state_.agent_settings.settings.workspace_root = root;
  }
  void set_yolo(bool on) {
    std::lock_guard lock(state_.agent_settings.mu);
    state_.agent_settings.settings.yolo = on;
  }

  CommandOutcome run(const std::string& name, OJson args) {
    const CommandSpec* spec = table_.find(name);
    if (!spec) return Err{command_not_found(name)};
    return run_command(*spec, app_, args);
  }

  const std::filesystem::path& root() const { return root_; }
  ScratchHome& home() { return home_; }
  ManagedState& state() { return state_; }

 private:
  ScratchHome home_;
  std::shared_ptr<MemoryVault> vault_ = std::make_shared<MemoryVault>();
  CredentialStore saved_store_;
  CommandTable table_;
  HeadlessShell shell_;
  ManagedState state_;
  App app_{shell_, state_};
  std::filesystem::path root_;
};

}  // namespace tavrin::testing
