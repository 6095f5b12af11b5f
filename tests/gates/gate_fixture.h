// Shared pieces of the gate tests: a token environment with a hand-moved clock and an
// in-memory secret store, and helpers that read an error payload text.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "agent/signed_token.h"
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
