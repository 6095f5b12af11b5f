/*
 * Runs the three credential operations against one process-wide store guarded by a mutex. Each
 * call copies the store out under the lock, lets it vet the account name, then works on the copy
 * with the lock released, so a keyring slow to answer holds up no other caller. Failures come back
 * with a prefix naming the step that failed.
 */
#include "settings/keychain.h"

#include <thread>
#include <utility>

namespace tavrin {
namespace {

std::mutex g_store_mu;

// Built on first use. The reference is to shared state, so callers hold g_store_mu for as long as
// they use it.
CredentialStore& current_store() {
  static CredentialStore store = secret_service_store();
  return store;
}

CredentialStore active_store() {
  std::lock_guard lock(g_store_mu);
  return current_store();
}

// Hands back the very copy whose open() accepted the key, so a swap in between cannot split one
// operation across two stores.
Result<CredentialStore> open_entry(std::string_view key) {
  CredentialStore store = active_store();
  if (auto st = store.open(key); !st) return Err{"Failed to initialize keyring entry: " + st.error()};
  return store;
}

}  // namespace

// Every closure shares ownership of the vault, which therefore lives as long as any copy of the
// store. `warm` stays empty, so warming starts no thread.
CredentialStore memory_credential_store(std::shared_ptr<MemoryVault> vault) {
  CredentialStore store;
  store.open = [vault](std::string_view) -> Status {
    std::lock_guard lock(vault->mu);
    if (vault->fail) return Err{*vault->fail};
    return {};
  };
  store.set = [vault](std::string_view account, std::string_view value) -> Status {
    std::lock_guard lock(vault->mu);
    if (vault->fail) return Err{*vault->fail};
    vault->entries[std::string(account)] = std::string(value);
    return {};
  };
  store.get = [vault](std::string_view account) -> Result<std::optional<std::string>> {
    std::lock_guard lock(vault->mu);
    if (vault->fail) return Err{*vault->fail};
    auto it = vault->entries.find(account);
    if (it == vault->entries.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  };
  store.remove = [vault](std::string_view account) -> Status {
    std::lock_guard lock(vault->mu);
    if (vault->fail) return Err{*vault->fail};
    if (auto it = vault->entries.find(account); it != vault->entries.end()) vault->entries.erase(it);
    return {};
  };
  return store;
}

CredentialStore set_credential_store(CredentialStore store) {
  std::lock_guard lock(g_store_mu);
  // Operations that already took their copy finish on the old store.
  return std::exchange(current_store(), std::move(store));
}

void warm_credential_store() {
  CredentialStore store = active_store();
  // The closure is moved into the thread, so nothing there refers to the local `store` after the
  // return.
  if (store.warm) std::thread(std::move(store.warm)).detach();
}

Status store_credential(std::string_view key, std::string_view value) {
  auto store = TRY(open_entry(key));
  if (auto st = store.set(key, value); !st)
    return Err{"Failed to write credential to system keychain: " + st.error()};
  return {};
}

Result<std::string> get_credential_value(std::string_view key) {
  auto store = TRY(open_entry(key));
  auto r = store.get(key);
  if (!r) return Err{"Failed to retrieve credential from system keychain: " + r.error()};
  // A missing entry and a stored empty text both come out as "", so callers cannot tell them
  // apart.
  return r.value().value_or(std::string());
}

Status delete_credential(std::string_view key) {
  auto store = TRY(open_entry(key));
  if (auto st = store.remove(key); !st)
    return Err{"Failed to delete credential from system keychain: " + st.error()};
  return {};
}

}  // namespace tavrin
