// Shared pieces of the gate tests: a token environment with a hand-moved clock and an
// in-memory secret store, and helpers that read an error as the page receives it.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "gates/signed_token.h"

namespace tavrin::testing {

struct FakeTokenEnv {
  std::atomic<std::uint64_t> now{1'700'000'000};
  std::mutex mu;
  std::map<std::string, std::string> secrets;
  int stores = 0;

  TokenEnv env() {
    return TokenEnv{
        [this]() -> std::optional<std::uint64_t> { return now.load(); },
        [this](const std::string& account) -> Result<std::string> {
          std::lock_guard lock(mu);
          auto it = secrets.find(account);
          return it == secrets.end() ? std::string() : it->second;
        },
        [this](const std::string& account, const std::string& value) -> Status {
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

// A gate's error as its command's error value: the payload text, or a plain error's text.
inline std::string wire(const TavrinError& error) { return into_invoke_err(error); }
inline std::string payload_field(const TavrinError& error, const char* key) { return payload_field(wire(error), key); }
inline std::string message_of(const TavrinError& error) { return message_of(wire(error)); }

}  // namespace tavrin::testing

#include <filesystem>

#include "support/command_harness.h"
#include "support/scoped_env.h"

namespace tavrin::testing {

// The command harness with every command, an in-memory keychain and a workspace root of
// its own.
class GateHarness : public CommandHarness {
 public:
  GateHarness() {
    root_ = std::filesystem::canonical(home().path()) / "work";
    std::filesystem::create_directories(root_);
    set_root(root_);
  }

  void set_root(const std::filesystem::path& root) {
    std::lock_guard lock(state().agent_settings.mu);
    state().agent_settings.settings.workspace_root = root;
  }
  void set_yolo(bool on) {
    std::lock_guard lock(state().agent_settings.mu);
    state().agent_settings.settings.yolo = on;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  ScopedVault keychain_;
  std::filesystem::path root_;
};

}  // namespace tavrin::testing
