// Shared by the settings tests: every variable the cloud lookups read is cleared for the
// test and put back afterwards, and the credential store is an in-memory vault.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "settings/env_config.h"
#include "settings/keychain.h"

namespace tavrin::testing {

// Sets or unsets variables for one scope, restoring what was there before.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    if (saved_.count(name)) return;
    const char* v = std::getenv(name.c_str());
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

class CloudEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto name : kCloudApiKeyVars) env.unset(std::string(name));
    for (auto name : kCloudBaseUrlVars) env.unset(std::string(name));
    saved_store_ = set_credential_store(memory_credential_store(vault));
  }
  void TearDown() override { set_credential_store(saved_store_); }

  void keychain(const std::string& account, const std::string& value) { vault->entries[account] = value; }

  ScopedEnv env;
  std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();

 private:
  CredentialStore saved_store_;
};

}  // namespace tavrin::testing
