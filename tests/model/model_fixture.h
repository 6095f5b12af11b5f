// Shared by the model tests: the command harness with every command, a fake model server,
// a cleared cloud environment with an in-memory keychain, and short request time-outs so
// that a fault can never keep a test waiting for minutes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "model/model_timeouts.h"
#include "settings/settings_fixture.h"
#include "support/command_harness.h"
#include "support/fake_model_server.h"

namespace tavrin::testing {

class ModelTest : public CloudEnvTest, public CommandHarness {
 protected:
  void SetUp() override {
    CloudEnvTest::SetUp();
    saved_timeouts_ = model_timeouts();
    set_model_timeouts({std::chrono::seconds(60), std::chrono::seconds(60), std::chrono::seconds(60)});
    ASSERT_TRUE(fake.listening());
  }
  void TearDown() override {
    set_model_timeouts(saved_timeouts_);
    CloudEnvTest::TearDown();
  }

  // The AgentErrorPayload of a failed call (null when the call did not fail with one).
  static OJson payload(const CommandOutcome& out) { return out.ok() ? OJson(nullptr) : error_payload(out.error()); }
  using CommandHarness::payload;

  static OJson user(const std::string& text) { return OJson{{"role", "user"}, {"content", text}}; }

  // Points the cloud lookups at the fake, with `key` in the environment.
  void use_cloud_fake(const std::string& key = "sk-test") {
    env.set("CLOUD_API_BASE_URL", fake.base_url() + "/v1/");
    if (!key.empty()) env.set("DEEPSEEK_API_KEY", key);
  }

  FakeModelServer fake;

 private:
  ModelTimeouts saved_timeouts_;
};

}  // namespace tavrin::testing
