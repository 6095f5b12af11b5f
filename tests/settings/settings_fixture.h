// Shared by the settings tests: every variable the cloud lookups read is cleared for the
// test and put back afterwards, and the credential store is an in-memory vault.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "settings/env_config.h"
#include "settings/keychain.h"
#include "support/scoped_env.h"

namespace tavrin::testing {

class CloudEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto name : kCloudApiKeyVars) env.unset(std::string(name));
    for (auto name : kCloudBaseUrlVars) env.unset(std::string(name));
    keychain_ = std::make_unique<ScopedVault>();
    vault = &keychain_->vault();
  }
  void TearDown() override { keychain_.reset(); }

  void keychain(const std::string& account, const std::string& value) { vault->entries[account] = value; }

  ScopedEnv env;
  MemoryVault* vault = nullptr;

 private:
  std::unique_ptr<ScopedVault> keychain_;
};

}  // namespace tavrin::testing
