// Small text credentials in the desktop's credential store, one entry per account under
// the application identifier as service. Three operations (store, read, delete) open the
// entry anew at every call and return the user-facing error texts ("Failed to write
// credential to system keychain: ..." and its siblings). A missing entry reads as an
// empty text and deletes as success.
//
// Behind the operations sits a CredentialStore: the Secret Service (libsecret) store in
// the app, or an in-memory store that only tests install. The Secret Service store gives
// up after a time-out, so a keyring daemon that never answers cannot freeze a caller.
// All functions are safe from any thread; the store in use is swapped only by tests.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrin {

// One credential store: every function answers for the entry (service, account) and
// reports failures with the store's own error text.
struct CredentialStore {
  // Refuses accounts the store cannot hold as an entry.
  std::function<Status(std::string_view account)> open;
  std::function<Status(std::string_view account, std::string_view value)> set;
  // Nothing when there is no entry.
  std::function<Result<std::optional<std::string>>(std::string_view account)> get;
  // Succeeds when there was no entry.
  std::function<Status(std::string_view account)> remove;
  // Opens ahead what the store's first call would open, so that call does not wait for it;
  // reads and keeps no secret. Empty when the store has nothing to open.
  std::function<void()> warm;
};

// The Secret Service store: items with the attributes `service` (the application
// identifier) and `account`, in the default collection; the label names the account,
// never the value. A call that gets no answer within `timeout` fails.
inline constexpr std::chrono::milliseconds kKeychainTimeout{30000};
CredentialStore secret_service_store(std::chrono::milliseconds timeout = kKeychainTimeout);

// An in-memory store for tests. `fail` set makes every call fail with that text.
struct MemoryVault {
  std::mutex mu;
  std::map<std::string, std::string, std::less<>> entries;
  std::optional<std::string> fail;
};
CredentialStore memory_credential_store(std::shared_ptr<MemoryVault> vault);

// The store the operations use (the Secret Service store unless replaced). Returns the
// previous one, so a test can put it back.
CredentialStore set_credential_store(CredentialStore store);

// Accounts of the two approval-token signing secrets.
inline constexpr std::string_view kHitlSecretAccount = "hitl-hmac-secret";
inline constexpr std::string_view kPathGateSecretAccount = "path-gate-hmac-secret";
// Accounts the settings read.
inline constexpr std::string_view kLlmApiKeyAccount = "llm_api_key";
inline constexpr std::string_view kOllamaUrlAccount = "ollama_url";
inline constexpr std::string_view kCloudBaseUrlAccount = "cloud_api_base_url";

// Opens the store in use ahead of its first call, on a short thread of its own (the
// Secret Service's first search costs a first call some fifteen milliseconds); returns at
// once. A failure is left to the first call to report.
void warm_credential_store();

Status store_credential(std::string_view key, std::string_view value);
// The stored value, or an empty text when there is no entry.
Result<std::string> get_credential_value(std::string_view key);
Status delete_credential(std::string_view key);

}  // namespace tavrin
