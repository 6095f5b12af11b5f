/*
 * Checks local GGUF inference in a build without the embedded engine. The token limit and the
 * prompt text are tested as plain functions; the status, complete and unload commands run through
 * the command harness and share the application state. Completion is expected to fail with a fixed
 * message, so the tests that need a loaded model or particular settings write them into that state
 * directly.
 */
#include "model/local_inference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model_fixture.h"

namespace tavrin::testing {
namespace {

bool worker_thread_running() {
  // Linux lists each thread of the process here, with its name in `comm`. Those names are cut at
  // 15 characters, so a longer worker name would not match in full. A thread that ends during the
  // scan leaves an empty name and is passed over.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "embedded-llm") return true;
  }
  return false;
}

TEST(EmbeddedTokenLimit, DefaultsAndClamps) {
  // An absent limit gives 128, and a given one is held between 16 and 512: 0 becomes 16, 300
  // stays, 100000 becomes 512.
  EXPECT_EQ(embedded_token_limit(std::nullopt), 128u);
  EXPECT_EQ(embedded_token_limit(0), 16u);
  EXPECT_EQ(embedded_token_limit(16), 16u);
  EXPECT_EQ(embedded_token_limit(300), 300u);
  EXPECT_EQ(embedded_token_limit(100000), 512u);
}

TEST(GgufChatPrompt, LabelsKeptMessagesAndEndsWithTheAssistant) {
  EXPECT_EQ(build_gguf_chat_prompt({}), "### Assistant:\n");
  // Role labels are matched by exact case, so "Tool" falls back to User, as does a message with no
  // role. The tool_call_id does not reach the prompt.
  std::vector<Json> messages = {
      Json{{"content", " Be brief. "}, {"role", "system"}},
      Json{{"content", "hi"}, {"role", "user"}},
      Json{{"content", nullptr}, {"role", "assistant"}, {"tool_calls", Json::array()}},  // skipped
      Json{{"content", "  "}, {"role", "user"}},                                           // skipped
      Json{{"content", "out"}, {"role", "tool"}, {"tool_call_id", "c1"}},
      Json{{"content", "x"}, {"role", "Tool"}},
      Json{{"content", "y"}},
  };
  EXPECT_EQ(build_gguf_chat_prompt(messages),
            "### System:\nBe brief.\n\n### User:\nhi\n\n### Tool:\nout\n\n### User:\nx\n\n### User:\ny\n\n"
            "### Assistant:\n");
}

class EmbeddedCommands : public ModelTest {};

TEST_F(EmbeddedCommands, StatusCompleteAndUnload) {
  auto status = call("embedded_llm_status", OJson::object());
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(dump_compact(status.value()),
            R"({"available":false,"loaded":false,"modelPath":null,"message":"Build without embedded-llm feature. )"
            R"(Use Ollama or rebuild with --features embedded-llm."})");

  // An absent limit and two out of range are all accepted as arguments, so each call gets as far
  // as the missing engine and fails in the same way.
  for (OJson max_tokens : {OJson(nullptr), OJson(0), OJson(100000)}) {
    auto out = call("embedded_llm_complete", OJson{{"ggufPath", " /any/model.gguf "}, {"prompt", "hi"}, {"maxTokens", max_tokens}});
    OJson p = payload(out);
    EXPECT_EQ(p["code"], "llm");
    EXPECT_EQ(p["message"], "Embedded GGUF inference is not enabled in this build.");
    std::string detail = p.value("detail", "");
    EXPECT_EQ(detail.rfind("Rebuild with: ", 0), 0u) << detail;
    EXPECT_GE(detail.size(), 15u);
    // The expected ending is 15 characters long, which is where the 15 comes from.
    EXPECT_EQ(detail.substr(detail.size() - 15), " Or use Ollama.") << detail;
  }
  EXPECT_TRUE(call("embedded_llm_status", OJson::object()).value()["modelPath"].is_null());

  // A negative limit is refused as a bad argument. That error is not an agent error payload, so
  // payload() gives null, unlike the failures in the loop above.
  auto refused = call("embedded_llm_complete", OJson{{"ggufPath", "m"}, {"prompt", "hi"}, {"maxTokens", -1}});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(payload(refused).is_null()) << refused.error();

  auto unload = call("embedded_llm_unload", OJson::object());
  ASSERT_TRUE(unload.ok());
  EXPECT_TRUE(unload.value().is_null());
  EXPECT_TRUE(worker_thread_running());
}

TEST_F(EmbeddedCommands, UnloadForgetsARecordedModel) {
  // Records the path directly, since this build can't load a model and unload would otherwise have
  // nothing to forget.
  record_loaded(state().embedded_llm, "/models/a.gguf");
  EXPECT_EQ(call("embedded_llm_status", OJson::object()).value()["modelPath"], "/models/a.gguf");
  ASSERT_TRUE(call("embedded_llm_unload", OJson::object()).ok());
  EXPECT_TRUE(call("embedded_llm_status", OJson::object()).value()["modelPath"].is_null());
}

TEST_F(EmbeddedCommands, LocalGgufChatWithoutAUsableFileIsNotConfigured) {
  {
    // The block releases the lock before gguf_local_chat is handed the same settings object. The
    // option is switched on, so the missing file alone must lead to the error.
    std::lock_guard lock(state().agent_settings.mu);
    state().agent_settings.settings.use_gguf_for_local_chat = true;
    state().agent_settings.settings.command_planner_gguf_path = "/no/such/file.gguf";
  }
  auto r = gguf_local_chat(state().agent_settings, state().embedded_llm, {Json{{"content", "hi"}, {"role", "user"}}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(into_invoke_err(r.error()),
            R"({"code":"llm","message":"Local GGUF chat is not configured. Enable it in Settings → Agent access )"
            R"(and set a GGUF path.","retryable":true})");
}

}  // namespace
}  // namespace tavrin::testing
