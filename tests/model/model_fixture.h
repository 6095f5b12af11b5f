// Shared by the model tests: a scratch HOME, a fake model server, the whole command table
// over a headless shell, a cleared cloud environment with an in-memory keychain, and
// short request time-outs so that a fault can never keep a test waiting for minutes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/command_table.h"
#include "model/model_timeouts.h"
#include "settings/settings_fixture.h"
#include "shell/headless_shell.h"
#include "support/fake_model_server.h"
#include "support/test_paths.h"

namespace tavrin::testing {

class ModelTest : public CloudEnvTest {
 protected:
  void SetUp() override {
    CloudEnvTest::SetUp();
    saved_timeouts_ = model_timeouts();
    set_model_timeouts({std::chrono::seconds(20), std::chrono::seconds(20), std::chrono::seconds(20)});
    ASSERT_TRUE(fake.listening());
    register_all_commands(table);
  }
  void TearDown() override {
    set_model_timeouts(saved_timeouts_);
    CloudEnvTest::TearDown();
  }

  CommandOutcome call(const std::string& name, const OJson& args) {
    const CommandSpec* spec = table.find(name);
    if (!spec) return Err{command_not_found(name)};
    return run_command(*spec, app, args);
  }

  // The AgentErrorPayload of a failed call (null when the call did not fail with one).
  static OJson payload(const CommandOutcome& out) {
    if (out.ok()) return nullptr;
    OJson doc = OJson::parse(out.error(), nullptr, false);
    return doc.is_discarded() ? OJson(nullptr) : doc;
  }

  static OJson user(const std::string& text) { return OJson{{"role", "user"}, {"content", text}}; }

  // Points the cloud lookups at the fake, with `key` in the environment.
  void use_cloud_fake(const std::string& key = "sk-test") {
    env.set("CLOUD_API_BASE_URL", fake.base_url() + "/v1/");
    if (!key.empty()) env.set("DEEPSEEK_API_KEY", key);
  }

  ScratchHome home;
  FakeModelServer fake;
  HeadlessShell shell;
  ManagedState state;
  CommandTable table;
  App app{shell, state};

 private:
  ModelTimeouts saved_timeouts_;
};

}  // namespace tavrin::testing
