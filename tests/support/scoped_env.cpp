/*
 * Changes process-wide settings and puts them back on destruction: variables from a map of earlier
 * values, the credential store from the one that was replaced.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace tavrin::testing {

ScopedEnv::ScopedEnv(const std::string& name, const char* value) {
  if (value) set(name, value);
  else unset(name);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) { set(name, value); }

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, old] : saved_) {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
}

void ScopedEnv::remember(const std::string& name) {
  // Only the first change is remembered: after setting A to 1 and then 2, the value before both
  // must come back.
  if (saved_.count(name)) return;
  const char* v = std::getenv(name.c_str());
  // nullopt marks a variable that was absent, which the destructor unsets instead of leaving
  // empty.
  saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
}

ScopedVault::ScopedVault() : saved_(set_credential_store(memory_credential_store(vault_))) {}

ScopedVault::~ScopedVault() { set_credential_store(saved_); }

}  // namespace tavrin::testing
