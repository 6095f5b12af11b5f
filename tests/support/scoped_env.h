// Scoped changes of process-wide settings for one test: environment variables set or
// unset until the object goes (each restored to what it was before), and an in-memory
// keychain in place of the Secret Service. Not thread-safe: change the environment only
// while no other thread of the test reads it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "settings/keychain.h"

namespace tavrin::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets `name` to `value`, or unsets it when `value` is null.
  ScopedEnv(const std::string& name, const char* value);
  ScopedEnv(const std::string& name, const std::string& value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

  void set(const std::string& name, const std::string& value);
  void unset(const std::string& name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// The credential store is an in-memory vault while the object lives.
class ScopedVault {
 public:
  ScopedVault();
  ScopedVault(const ScopedVault&) = delete;
  ScopedVault& operator=(const ScopedVault&) = delete;
  ~ScopedVault();

  MemoryVault& vault() { return *vault_; }

 private:
  std::shared_ptr<MemoryVault> vault_ = std::make_shared<MemoryVault>();
  CredentialStore saved_;
};

}  // namespace tavrin::testing
