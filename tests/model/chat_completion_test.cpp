#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

#include "commands/command_runner.h"
#include "net/http_client.h"
#include "model_fixture.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

class ChatCommands : public ModelTest {
 protected:
  OJson local_args(const std::string& model, OJson messages, std::optional<std::string> url = {},
                   OJson system_context = nullptr) {
    return OJson{{"provider", "local"},
                 {"model", model},
                 {"messages", std::move(messages)},
                 {"ollamaUrl", url ? OJson(*url) : OJson(fake.base_url())},
                 {"systemContext", std::move(system_context)}};
  }
  OJson cloud_args(OJson messages, OJson enable_tools = nullptr, const std::string& model = "") {
    return OJson{{"provider", "cloud"},         {"model", model},
                 {"messages", std::move(messages)}, {"ollamaUrl", nullptr},
                 {"systemContext", nullptr},    {"enableTools", std::move(enable_tools)}};
  }
  void cloud_replies(const std::string& body, int status = 200) {
    fake.set_reply(FakeRoute::ChatCompletions, FakeReply{status, body});
  }
  void local_replies(const std::string& body, int status = 200) {
    fake.set_reply(FakeRoute::OllamaChat, FakeReply{status, body});
  }
  // `body` (a reply with an empty content text) grown to `total` bytes by streaming 'x'
  // into its content.
  static FakeReply grown(const std::string& body, std::uint64_t total) {
    FakeReply r{200, body};
    r.pad_at = body.find(R"("content":"")") + 11;
    r.pad_bytes = total - body.size();
    return r;
  }
};

TEST_F(ChatCommands, LocalSendsTheExactBodyAndReturnsTheReplyUntrimmed) {
  local_replies(FakeModelServer::ollama_reply("  Hi there!\n"));
  struct Case {
    std::string model_in;
    std::string model_sent;
  } cases[] = {{"   ", "llama3.2"}, {" mistral ", " mistral "}};
  for (const auto& c : cases) {
    fake.reset();
    local_replies(FakeModelServer::ollama_reply("  Hi there!\n"));
    auto out = call("chat_completion",
                    local_args(c.model_in, OJson::array({user("  hello \n")}), fake.base_url() + "//", "  Be brief.  "));
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(dump_compact(out.value()), R"({"content":"  Hi there!\n"})");
    ASSERT_EQ(fake.request_count(), 1u);
    const RecordedRequest req = fake.requests()[0];
    EXPECT_EQ(req.path, "/api/chat");
    EXPECT_EQ(req.header("Content-Type"), "application/json");
    EXPECT_EQ(req.header("Authorization"), "");
    EXPECT_EQ(req.body, R"({"messages":[{"content":"Be brief.","role":"system"},{"content":"hello","role":"user"}],"model":")" +
                            c.model_sent + R"(","stream":false})");
  }
}

TEST_F(ChatCommands, LocalTurnOffersNoToolsAndReturnsNoToolCalls) {
  local_replies(R"({"message":{"role":"assistant","content":"done",
                    "tool_calls":[{"function":{"name":"shell_run","arguments":{"command":"ls"}}}]}})");
  auto out = call("chat_completion_turn", local_args("m", OJson::array({user("x")})));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(dump_compact(out.value()), R"({"content":"done","toolCalls":[]})");
  EXPECT_FALSE(fake.requests()[0].json().contains("tools"));
}

TEST_F(ChatCommands, LocalServerGetsToolCallArgumentsAsObjects) {
  // The local server refuses a tool call whose arguments are a JSON text; they go as the
  // object they hold (or {} when they hold none).
  OJson messages = OJson::array(
      {user("list"),
       OJson{{"role", "assistant"},
             {"content", ""},
             {"toolCalls", OJson::array({OJson{{"id", "c1"}, {"name", "shell_run"}, {"arguments", R"({"command":"ls"})"}},
                                         OJson{{"id", "c2"}, {"name", "fs_read"}, {"arguments", "not json"}}})}},
       OJson{{"role", "tool"}, {"content", "a.txt"}, {"toolCallId", "c1"}}});
  auto out = call("chat_completion", local_args("m", messages));
  ASSERT_TRUE(out.ok()) << out.error();
  OJson sent = fake.requests()[0].json()["messages"];
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(dump_compact(sent[1]),
            R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":{"command":"ls"},"name":"shell_run"},"id":"c1","type":"function"},{"function":{"arguments":{},"name":"fs_read"},"id":"c2","type":"function"}]})");
  EXPECT_EQ(dump_compact(sent[2]), R"({"content":"a.txt","role":"tool","tool_call_id":"c1"})");
}

TEST_F(ChatCommands, CloudTurnSendsKeyToolsAndChoiceAndDecodesToolCalls) {
  use_cloud_fake("  sk-env-key \n");
  cloud_replies(FakeModelServer::openai_reply(std::nullopt, Json::parse(R"([
      {"id":"c1","type":"function","function":{"name":"shell_run","arguments":"{\"command\":\"ls\"}"}},
      {"type":"function","function":{"name":"fs_read","arguments":{"path":"a"}}},
      {"id":"c3","type":"function","function":{"arguments":"{}"}},
      {"id":"c4","type":"function","function":{"name":"fs_list","arguments":"not json"}},
      {"id":5,"function":{"name":"fs_search"}}])")));
  auto out = call("chat_completion_turn", cloud_args(OJson::array({user("hi")})));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(dump_compact(out.value()),
            R"({"content":null,"toolCalls":[{"id":"c1","name":"shell_run","arguments":"{\"command\":\"ls\"}"},)"
            R"({"id":"","name":"fs_read","arguments":"{}"},{"id":"c4","name":"fs_list","arguments":"not json"},)"
            R"({"id":"","name":"fs_search","arguments":"{}"}]})");

  ASSERT_EQ(fake.request_count(), 1u);
  const RecordedRequest req = fake.requests()[0];
  EXPECT_EQ(req.path, "/v1/chat/completions");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-env-key");
  EXPECT_EQ(req.header("Content-Type"), "application/json");

  std::ifstream in(source_dir() + "/tests/fixtures/agent_tool_definitions.json");
  std::stringstream golden;
  golden << in.rdbuf();
  std::string tools = dump_compact(Json::parse(golden.str()));
  EXPECT_EQ(req.body, R"({"messages":[{"content":"hi","role":"user"}],"model":"deepseek-chat","stream":false,)"
                      R"("tool_choice":"auto","tools":)" +
                          tools + "}");
}

TEST_F(ChatCommands, CloudWithoutToolsStillReadsToolCalls) {
  use_cloud_fake();
  cloud_replies(FakeModelServer::openai_reply(
      "  text ", Json::parse(R"([{"id":"c1","function":{"name":"fs_list","arguments":"{}"}}])")));
  auto turn = call("chat_completion_turn", cloud_args(OJson::array({user("hi")}), false, "my-model"));
  ASSERT_TRUE(turn.ok()) << turn.error();
  EXPECT_EQ(dump_compact(turn.value()),
            R"({"content":"  text ","toolCalls":[{"id":"c1","name":"fs_list","arguments":"{}"}]})");
  auto chat = call("chat_completion", cloud_args(OJson::array({user("hi")})));
  ASSERT_TRUE(chat.ok()) << chat.error();
  EXPECT_EQ(dump_compact(chat.value()), R"({"content":"  text "})");
  for (const auto& req : fake.requests()) {
    OJson body = req.json();
    EXPECT_FALSE(body.contains("tools")) << req.body;
    EXPECT_FALSE(body.contains("tool_choice")) << req.body;
  }
  EXPECT_EQ(fake.requests()[0].json()["model"], "my-model");
}

TEST_F(ChatCommands, KeychainKeyIsSentAsStored) {
  use_cloud_fake("");
  keychain("llm_api_key", "  sk-chain");
  auto out = call("chat_completion", cloud_args(OJson::array({user("hi")})));
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(fake.requests()[0].header("Authorization"), "Bearer   sk-chain");
}

struct ErrorCase {
  const char* what;
  std::string provider;  // "local" or "cloud"
  std::string command;
  int status;
  std::string body;
  std::string message;
  std::optional<std::string> detail;  // nullopt: no detail key at all
};

TEST_F(ChatCommands, ServerFaultsBecomeLlmPayloads) {
  use_cloud_fake();
  const std::string html = "<html>" + std::string(600, 'x') + "</html>";
  std::string accents;
  for (int i = 0; i < 500; ++i) accents += "\u00e9";
  const ErrorCase cases[] = {
      {"cloud 401 with a message", "cloud", "chat_completion_turn", 401, FakeModelServer::openai_error("Invalid API key."),
       "Cloud LLM API error (401): Invalid API key.", std::nullopt},
      {"cloud 502 with HTML", "cloud", "chat_completion", 502, html, "Cloud LLM API error (502).", html.substr(0, 300)},
      {"cloud body not JSON", "cloud", "chat_completion_turn", 200, "oops", "Invalid cloud LLM JSON.",
       "expected value at line 1 column 1; body: oops"},
      {"cloud without choices", "cloud", "chat_completion", 200, R"({"choices":[]})",
       "Unexpected cloud LLM response shape.", R"({"choices":[]})"},
      {"cloud turn without choices", "cloud", "chat_completion_turn", 200, R"({"choices":[]})",
       "Unexpected cloud LLM response shape.", R"({"choices":[]})"},
      {"cloud turn without a message", "cloud", "chat_completion_turn", 200, R"({"choices":[{"index":0}]})",
       "Unexpected cloud LLM response shape.", R"({"choices":[{"index":0}]})"},
      {"local 404", "local", "chat_completion", 404, "model not found", "Ollama error (404 Not Found).",
       "model not found"},
      {"local 500 of two-byte characters", "local", "chat_completion_turn", 500, accents,
       "Ollama error (500 Internal Server Error).", accents.substr(0, 600)},
      {"local body not JSON", "local", "chat_completion", 200, accents, "Invalid Ollama JSON.",
       "expected value at line 1 column 1; body: " + accents.substr(0, 400)},
      {"local without message", "local", "chat_completion", 200, R"({"done":true})",
       "Unexpected Ollama response shape.", R"({"done":true})"},
  };
  for (const auto& c : cases) {
    fake.set_reply(c.provider == "local" ? FakeRoute::OllamaChat : FakeRoute::ChatCompletions,
                   FakeReply{c.status, c.body});
    OJson args = c.provider == "local" ? local_args("m", OJson::array({user("x")}))
                                       : cloud_args(OJson::array({user("x")}));
    auto out = call(c.command, args);
    OJson p = payload(out);
    ASSERT_TRUE(p.is_object()) << c.what << ": " << (out.ok() ? dump_compact(out.value()) : out.error());
    EXPECT_EQ(p["code"], "llm") << c.what;
    EXPECT_EQ(p["retryable"], true) << c.what;
    EXPECT_EQ(p["message"], c.message) << c.what;
    if (c.detail) {
      EXPECT_EQ(p.value("detail", "<none>"), *c.detail) << c.what;
    } else {
      EXPECT_FALSE(p.contains("detail")) << c.what;
    }
  }
  // A message without text or calls is still an answer: no text and no calls.
  cloud_replies(R"({"choices":[{"index":0,"message":{"role":"assistant","content":null}}]})");
  auto turn = call("chat_completion_turn", cloud_args(OJson::array({user("x")})));
  ASSERT_TRUE(turn.ok()) << turn.error();
  EXPECT_EQ(dump_compact(turn.value()), R"({"content":null,"toolCalls":[]})");
}

// A reply past the bound is not read: each back end fails with its read error; one at the
// bound is an ordinary answer.
TEST_F(ChatCommands, RepliesPastTheBoundAreNotRead) {
  use_cloud_fake();
  set_model_timeouts({std::chrono::seconds(120), std::chrono::seconds(120), std::chrono::seconds(120)});
  struct Case {
    std::string provider;
    FakeRoute route;
    std::string body, read_error;
  } cases[] = {
      {"local", FakeRoute::OllamaChat, FakeModelServer::ollama_reply(""), "Failed to read Ollama response."},
      {"cloud", FakeRoute::ChatCompletions, FakeModelServer::openai_reply(""), "Failed to read cloud LLM response."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    OJson args = c.provider == "local" ? local_args("m", OJson::array({user("x")})) : cloud_args(OJson::array({user("x")}));
    fake.set_reply(c.route, grown(c.body, kMaxReplyBytes + 1));
    OJson p = payload(call("chat_completion", args));
    ASSERT_TRUE(p.is_object());
    EXPECT_EQ(p["code"], "llm");
    EXPECT_EQ(p["message"], c.read_error);
    EXPECT_EQ(p["detail"], "The model's reply is larger than 32 MiB; it was not read.");

    fake.set_reply(c.route, grown(c.body, kMaxReplyBytes));
    auto out = call("chat_completion", args);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value()["content"].get<std::string>().size(), kMaxReplyBytes - c.body.size());
  }
}

TEST_F(ChatCommands, UnreachableServersAndBadAddresses) {
  int closed_port = 0;
  {
    FakeModelServer gone;
    closed_port = gone.port();
  }
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port);
  struct Case {
    std::string url;
    std::string detail_head;
  } cases[] = {
      {closed, closed + "/api/chat: "},
      {"not a url", "not a url/api/chat: "},
      {"http://ann:s3cret@127.0.0.1:" + std::to_string(closed_port), closed + "/api/chat: "},
      {"http://127.0.0.1:" + std::to_string(closed_port) + "\r\nX-Injected: 1", closed + "%0D%0AX-Injected: 1/api/chat: "},
  };
  for (const auto& c : cases) {
    OJson p = payload(call("chat_completion", local_args("m", OJson::array({user("x")}), c.url)));
    EXPECT_EQ(p["message"], "Ollama request failed. Is `ollama serve` running?") << c.url;
    std::string detail = p.value("detail", "");
    EXPECT_EQ(detail.rfind(c.detail_head, 0), 0u) << detail;
    EXPECT_EQ(detail.find("s3cret"), std::string::npos) << detail;
  }

  env.set("CLOUD_API_BASE_URL", closed);
  env.set("DEEPSEEK_API_KEY", "sk-test");
  OJson p = payload(call("chat_completion_turn", cloud_args(OJson::array({user("x")}))));
  EXPECT_EQ(p["message"], "Cloud LLM request failed.");
  EXPECT_TRUE(p.contains("detail"));

  // A base URL with a line break never reaches the wire.
  env.set("CLOUD_API_BASE_URL", fake.base_url() + "/v1\r\nX-Injected: 1");
  p = payload(call("chat_completion", cloud_args(OJson::array({user("x")}))));
  EXPECT_EQ(p["message"], "Cloud LLM request failed.");
  EXPECT_NE(p.value("detail", "").find("line break"), std::string::npos) << p.dump();
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ChatCommands, ATimeOutBeforeTheReplyIsARequestFailure) {
  set_model_timeouts({200ms, 200ms, 200ms});
  fake.set_reply(FakeRoute::OllamaChat, FakeReply{200, FakeModelServer::ollama_reply("late"), "application/json", {}, true});
  OJson p = payload(call("chat_completion", local_args("m", OJson::array({user("x")}))));
  EXPECT_EQ(p["message"], "Ollama request failed. Is `ollama serve` running?");
  EXPECT_NE(p.value("detail", "").find("timed out"), std::string::npos) << p.dump();
}

TEST_F(ChatCommands, NoMessagesComesBeforeEverythingElse) {
  for (const char* provider : {"local", "cloud"}) {
    OJson args = cloud_args(OJson::array());
    args["provider"] = provider;
    for (const char* command : {"chat_completion", "chat_completion_turn"}) {
      auto out = call(command, args);
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), R"({"code":"llm","message":"No messages to send.","retryable":true})")
          << provider << " " << command;
    }
  }
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ChatCommands, CloudWithoutAKeyFailsWithTheKeychainPayload) {
  use_cloud_fake("");
  keychain("llm_api_key", "   ");
  // Only the exact word "local" selects the local back ends.
  for (const char* provider : {"cloud", "Local", " local"}) {
    OJson args = cloud_args(OJson::array({user("x")}));
    args["provider"] = provider;
    auto out = call("chat_completion", args);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(),
              R"({"code":"keychain","message":"No cloud API key configured. Add an API key to .env or set one in )"
              R"(Settings.","hint":"Check API keys in Settings or .env.","retryable":false})")
        << provider;
  }
  // A keychain that cannot be read passes its own plain text on.
  vault->fail = "the keyring is locked";
  auto out = call("chat_completion_turn", cloud_args(OJson::array({user("x")})));
  ASSERT_FALSE(out.ok());
  EXPECT_TRUE(payload(out).is_null()) << out.error();
  EXPECT_NE(out.error().find("the keyring is locked"), std::string::npos) << out.error();
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ChatCommands, TheKeyNeverLeavesInAnErrorOrABrokenHeader) {
  use_cloud_fake("");
  keychain("llm_api_key", "sk-abc\r\nX-Injected: yes");
  OJson p = payload(call("chat_completion", cloud_args(OJson::array({user("x")}))));
  EXPECT_EQ(p["code"], "keychain");
  EXPECT_EQ(p.dump().find("sk-abc"), std::string::npos);
  EXPECT_EQ(fake.request_count(), 0u);

  const std::string key = "sk-secret-0123456789";
  keychain("llm_api_key", key);
  const std::pair<int, std::string> echoes[] = {
      {401, FakeModelServer::openai_error("Incorrect API key provided: " + key)},
      {502, "<p>bad gateway for " + key + "</p>"},
      {200, "not json " + key},
  };
  for (const auto& [status, body] : echoes) {
    cloud_replies(body, status);
    auto out = call("chat_completion_turn", cloud_args(OJson::array({user("x")})));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().find(key), std::string::npos) << out.error();
    EXPECT_NE(out.error().find("[redacted]"), std::string::npos) << out.error();
  }
}

TEST_F(ChatCommands, LocalGgufChatUsesTheEmbeddedEngineWithoutFallingBack) {
  TempDir dir;
  const auto model = dir.path() / "tiny.gguf";
  std::ofstream(model) << "GGUF";
  {
    std::lock_guard lock(state().agent_settings.mu);
    state().agent_settings.settings.use_gguf_for_local_chat = true;
    state().agent_settings.settings.command_planner_gguf_path = "  " + model.string() + " ";
  }
  for (const char* command : {"chat_completion", "chat_completion_turn"}) {
    OJson p = payload(call(command, local_args("m", OJson::array({user("x")}))));
    EXPECT_EQ(p["message"], "Embedded GGUF inference is not enabled in this build.") << command;
    EXPECT_EQ(p["code"], "llm");
  }
  EXPECT_EQ(fake.request_count(), 0u);
  auto status = call("embedded_llm_status", OJson::object());
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status.value()["modelPath"].is_null());
}

TEST_F(ChatCommands, MalformedMessagesAreRefusedAsArguments) {
  auto out = call("chat_completion", local_args("m", OJson::array({user("x"), OJson{{"content", "y"}}})));
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error(), "invalid args `messages` for command `chat_completion`: missing field `role`");
  auto missing = call("chat_completion_turn", OJson{{"provider", "local"}, {"model", "m"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("messages"), std::string::npos);
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ChatCommands, OtherCommandsAnswerWhileAModelCallIsInFlight) {
  fake.set_reply(FakeRoute::OllamaChat, FakeReply{200, FakeModelServer::ollama_reply("late"), "application/json", {}, true});
  CommandRunner runner(table(), app());
  std::promise<CommandReply> chat_done;
  auto chat = chat_done.get_future();
  ASSERT_TRUE(runner.invoke("chat_completion", local_args("m", OJson::array({user("x")})),
                            [&](CommandReply r) { chat_done.set_value(std::move(r)); }));
  ASSERT_TRUE(fake.wait_for_requests(1));

  std::promise<CommandReply> settings_done;
  auto settings = settings_done.get_future();
  ASSERT_TRUE(runner.invoke("get_agent_settings", OJson::object(),
                            [&](CommandReply r) { settings_done.set_value(std::move(r)); }));
  ASSERT_EQ(settings.wait_for(30s), std::future_status::ready);
  CommandReply answer = settings.get();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(answer.value().find("\"trustMode\":\"standard\""), std::string::npos);
  EXPECT_NE(chat.wait_for(0s), std::future_status::ready) << "the model call should still be waiting";

  fake.release_holds();
  ASSERT_EQ(chat.wait_for(30s), std::future_status::ready);
  CommandReply reply = chat.get();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), R"({"content":"late"})");
  runner.drain();
}

}  // namespace
}  // namespace tavrin::testing
