// The model back ends behind chat_completion and chat_completion_turn. Provider "local"
// (exactly) goes to the embedded GGUF engine when the agent settings enable it for a model
// file that exists, else to the local model server's chat API; any other provider goes to
// an OpenAI-compatible chat-completions service with a bearer key, which alone is offered
// the six agent tools (and only by the turn). Nothing is kept between calls: every call
// reads its configuration afresh and makes a new HTTP client.
//
// Errors are TavrinErrors (llm, internal, keychain), or the keychain's plain text as a
// plain error when the cloud key cannot be read. The cloud key never appears in
// an error: it is refused before sending when it holds a line break or NUL, and wiped from
// any message or detail a server's reply would put it in.
// Safe from any thread; calls may overlap. The settings mutex is held only to evaluate
// the GGUF path, never across a request.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/result.h"
#include "model/chat_messages.h"
#include "model/local_inference.h"
#include "settings/agent_settings.h"

namespace tavrin {

inline constexpr const char* kDefaultLocalModel = "llama3.2";
inline constexpr const char* kDefaultCloudModel = "deepseek-chat";

struct ChatRequest {
  std::string provider;
  std::string model;
  std::vector<ChatMessage> messages;
  std::optional<std::string> ollama_url;
  std::optional<std::string> system_context;
  std::optional<bool> enable_tools;  // the turn only; absent means true
};

// Command bodies: the reply text, and one step of the agent loop.
TResult<std::string> chat_completion(AgentSettingsState& settings, EmbeddedLlmState& engine, ChatRequest request);
TResult<ChatTurnResponse> chat_completion_turn(AgentSettingsState& settings, EmbeddedLlmState& engine,
                                               ChatRequest request);

// One exchange with the local model server; the reply text unchanged.
TResult<std::string> ollama_chat(const std::vector<Json>& api_messages, const std::string& base,
                                 const std::string& model);
// One exchange with the cloud service each.
TResult<std::string> openai_compat_chat(const std::string& key, const std::string& model,
                                        const std::vector<Json>& api_messages);
TResult<ChatTurnResponse> openai_compat_chat_turn(const std::string& key, const std::string& model,
                                                  const std::vector<Json>& api_messages, bool offer_tools);

// The cloud key in effect (env_config's cloud_api_key: the environment's, trimmed, else
// the keychain's as stored), or the keychain's text as a plain error, or a keychain-kind
// error when no key is configured or the key holds a line break or NUL.
TResult<std::string> require_cloud_api_key();
// The error for a cloud reply whose status is not a success.
TavrinError cloud_api_error(long status, const std::string& body);

// The key-sorted request bodies.
Json ollama_request_body(const std::vector<Json>& api_messages, const std::string& model);
Json cloud_request_body(const std::vector<Json>& api_messages, const std::string& model, bool offer_tools);
// The turn read from a cloud reply document (never fails).
ChatTurnResponse chat_turn_from_reply(const OJson& reply);

}  // namespace tavrin
