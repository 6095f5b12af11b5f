/*
 * Runs a chat request against one of three back ends and turns the reply into text or a turn. Both
 * commands start with route, which builds the API messages and decides between local and cloud;
 * local_reply then picks the GGUF engine or the local server, while the cloud path fetches the key
 * and goes through cloud_exchange. That function does the sending, status check and parsing for
 * both cloud calls, which differ in what they accept from the parsed reply. Cloud request errors
 * that quote a server reply pass through without_key before they are returned.
 */
#include "model/llm.h"

#include "core/text.h"
#include "settings/agent_settings.h"
#include "model/agent_tools.h"
#include "settings/env_config.h"
#include "net/http_client.h"
#include "model/local_inference.h"
#include "model/model_timeouts.h"
#include "model/ollama_api.h"

namespace tavrin {
namespace {

constexpr const char* kNoCloudKey = "No cloud API key configured. Add an API key to .env or set one in Settings.";
constexpr const char* kKeyHasLineBreak =
    "The cloud API key contains a line break or NUL character and cannot be sent. Enter the key again in "
    "Settings or .env.";
constexpr const char* kRedacted = "[redacted]";

// Removes every occurrence of the key from the texts of `e`.
TavrinError without_key(TavrinError e, const std::string& key) {
  if (key.empty()) return e;
  e.message = replace_all(std::move(e.message), key, kRedacted);
  if (e.detail) e.detail = replace_all(std::move(*e.detail), key, kRedacted);
  return e;
}

// Gives null both when `v` is not an object and when the key is absent, so replies of any shape
// can be walked without exceptions. The pointer refers into `v` and is valid only while that
// document lives.
const OJson* member(const OJson& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// choices[0].message, when there is one.
const OJson* first_choice_message(const OJson& reply) {
  const OJson* choices = member(reply, "choices");
  if (!choices || !choices->is_array() || choices->empty()) return nullptr;
  return member((*choices)[0], "message");
}

// The raw body is kept beside the parsed document so that a later complaint about the reply's
// shape can quote it.
struct CloudReply {
  OJson doc;
  std::string body;
};

// One exchange with the cloud service: the reply body and its parsed document.
TResult<CloudReply> cloud_exchange(const std::string& key, const Json& body) {
  const std::string url = resolved_cloud_api_base_url() + "/chat/completions";
  HttpRequest request{url, {{"Authorization", "Bearer " + key}}, dump_compact(body), model_timeouts().cloud};
  auto sent = http_post_json(request);
  if (!sent.ok()) {
    const HttpError& e = sent.error();
    switch (e.stage) {
      // Failing to create the client is a local problem and is reported as internal; failures to
      // send or read are reported as llm errors.
      case HttpStage::Create: return Err{internal_error("Failed to create HTTP client.", e.text)};
      case HttpStage::Send: return Err{llm_error("Cloud LLM request failed.", e.text)};
      case HttpStage::Read: return Err{llm_error("Failed to read cloud LLM response.", e.text)};
    }
  }
  const HttpResponse& res = sent.value();
  // Everything outside 200 to 299 is an error, redirects included. The status is checked before
  // parsing, so an error page that is not JSON is still reported with its status.
  if (res.status < 200 || res.status > 299) return Err{without_key(cloud_api_error(res.status, res.body), key)};
  auto doc = parse_json_strict(res.body);
  if (!doc.ok()) {
    return Err{without_key(llm_error("Invalid cloud LLM JSON.", doc.error().to_string() + "; body: " +
                                                                    truncate_chars(res.body, kJsonBodyChars)),
                           key)};
  }
  return CloudReply{std::move(doc).take(), res.body};
}

// What route hands on to the back ends. `use_gguf` is worked out only for local requests and stays
// false otherwise.
struct Routed {
  std::vector<Json> api_messages;
  bool local = false;
  bool use_gguf = false;
};

// The steps both commands share before a back end is asked.
TResult<Routed> route(AgentSettingsState& settings, const ChatRequest& request) {
  if (request.messages.empty()) return Err{llm_error("No messages to send.")};
  Routed r;
  r.api_messages = build_api_messages(request.system_context, request.messages);
  r.local = request.provider == "local";
  if (r.local) {
    std::lock_guard lock(settings.mu);
    // Only the yes or no leaves the lock. The path itself is not kept, and gguf_local_chat is
    // given the settings again.
    r.use_gguf = local_gguf_chat_path(settings.settings).has_value();
  }
  return r;
}

// With the GGUF engine the request's model name and server URL are not used. For the server a
// blank model name becomes kDefaultLocalModel, and any other name is passed on as given.
TResult<std::string> local_reply(AgentSettingsState& settings, EmbeddedLlmState& engine, const Routed& r,
                                 const ChatRequest& request) {
  if (r.use_gguf) return gguf_local_chat(settings, engine, r.api_messages);
  const std::string base =
      ollama_base(request.ollama_url ? std::optional<std::string_view>(*request.ollama_url) : std::nullopt);
  const std::string model = trim(request.model).empty() ? std::string(kDefaultLocalModel) : request.model;
  return ollama_chat(r.api_messages, base, model);
}

std::string cloud_model(const ChatRequest& request) {
  return trim(request.model).empty() ? std::string(kDefaultCloudModel) : request.model;
}

}  // namespace

Json ollama_request_body(const std::vector<Json>& api_messages, const std::string& model) {
  return Json{{"messages", ollama_wire_messages(api_messages)}, {"model", model}, {"stream", false}};
}

// The two tool keys are added together or not at all, so a request without tools carries neither.
Json cloud_request_body(const std::vector<Json>& api_messages, const std::string& model, bool offer_tools) {
  Json body = {{"messages", Json(api_messages)}, {"model", model}, {"stream", false}};
  if (offer_tools) {
    body["tools"] = agent_tool_definitions();
    body["tool_choice"] = "auto";
  }
  return body;
}

TResult<std::string> ollama_chat(const std::vector<Json>& api_messages, const std::string& base,
                                 const std::string& model) {
  return ollama_exchange(base, ollama_request_body(api_messages, model), model_timeouts().local_server,
                         kOllamaChatTexts);
}

// Prefers the service's own words: status 401 with {"error":{"message":"bad key"}} gives "Cloud
// LLM API error (401): bad key". For any other body the message ends at "(401)." and the shortened
// body becomes the detail. The key is not known here, so the caller does the redaction.
TavrinError cloud_api_error(long status, const std::string& body) {
  auto doc = parse_json_strict(body);
  if (doc.ok()) {
    const OJson* error = member(doc.value(), "error");
    const OJson* message = error ? member(*error, "message") : nullptr;
    if (message && message->is_string())
      return llm_error("Cloud LLM API error (" + std::to_string(status) + "): " + message->get<std::string>());
  }
  return llm_error("Cloud LLM API error (" + std::to_string(status) + ").", truncate_chars(body, kStatusBodyChars));
}

// This call must return text, so a reply whose content is null or missing is an error even when it
// has a first choice. An empty string is accepted.
TResult<std::string> openai_compat_chat(const std::string& key, const std::string& model,
                                        const std::vector<Json>& api_messages) {
  CloudReply reply = TRY(cloud_exchange(key, cloud_request_body(api_messages, model, false)));
  const OJson* message = first_choice_message(reply.doc);
  const OJson* content = message ? member(*message, "content") : nullptr;
  if (content && content->is_string()) return content->get<std::string>();
  return Err{without_key(llm_error("Unexpected cloud LLM response shape.", truncate_chars(reply.body, kJsonBodyChars)),
                         key)};
}

// Reads as much as the reply offers: a missing message gives an empty turn, and content that is
// not a string leaves `content` unset while the tool calls are still read.
ChatTurnResponse chat_turn_from_reply(const OJson& reply) {
  ChatTurnResponse turn;
  const OJson* message = first_choice_message(reply);
  if (!message) return turn;
  const OJson* content = member(*message, "content");
  if (content && content->is_string()) turn.content = content->get<std::string>();
  const OJson* calls = member(*message, "tool_calls");
  if (!calls || !calls->is_array()) return turn;
  for (const auto& call : *calls) {
    auto text_at = [](const OJson* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); };
    const OJson* fn = member(call, "function");
    AgentToolCall c;
    c.id = text_at(member(call, "id"));
    c.name = text_at(fn ? member(*fn, "name") : nullptr);
    const OJson* args = fn ? member(*fn, "arguments") : nullptr;
    // Missing or non-string arguments become "{}", so the field still holds a JSON document in
    // text form. A string is taken as it is and not parsed.
    c.arguments = args && args->is_string() ? args->get<std::string>() : std::string("{}");
    // A call without a name cannot be dispatched and is dropped, while one without an id is kept
    // with an empty id.
    if (!c.name.empty()) turn.tool_calls.push_back(std::move(c));
  }
  return turn;
}

// Null content is acceptable here, unlike in openai_compat_chat, because a turn may consist of
// tool calls alone.
TResult<ChatTurnResponse> openai_compat_chat_turn(const std::string& key, const std::string& model,
                                                  const std::vector<Json>& api_messages, bool offer_tools) {
  CloudReply reply = TRY(cloud_exchange(key, cloud_request_body(api_messages, model, offer_tools)));
  // A reply without a first choice carries no answer at all: a failed request, not an
  // empty one.
  if (!first_choice_message(reply.doc))
    return Err{without_key(llm_error("Unexpected cloud LLM response shape.", truncate_chars(reply.body, kJsonBodyChars)),
                           key)};
  return chat_turn_from_reply(reply.doc);
}

TResult<std::string> require_cloud_api_key() {
  std::string key = TRY(plain_errors(cloud_api_key()));
  // The blank test comes first, so a key made only of line breaks is reported as not configured.
  // Trimming serves the test only; the key is returned as read.
  if (trim(key).empty()) return Err{keychain_error(kNoCloudKey)};
  if (has_line_break_or_nul(key)) return Err{keychain_error(kKeyHasLineBreak)};
  return key;
}

// The key is read only once the request is known to be for the cloud, so local chats need none and
// an empty conversation is refused before the key is looked up. `enable_tools` has no effect here.
TResult<std::string> chat_completion(AgentSettingsState& settings, EmbeddedLlmState& engine, ChatRequest request) {
  Routed r = TRY(route(settings, request));
  if (r.local) return local_reply(settings, engine, r, request);
  std::string key = TRY(require_cloud_api_key());
  return openai_compat_chat(key, cloud_model(request), r.api_messages);
}

TResult<ChatTurnResponse> chat_completion_turn(AgentSettingsState& settings, EmbeddedLlmState& engine,
                                               ChatRequest request) {
  Routed r = TRY(route(settings, request));
  if (r.local) {
    std::string text = TRY(local_reply(settings, engine, r, request));
    // A local reply becomes a turn with text and no tool calls, whatever `enable_tools` says.
    return ChatTurnResponse{std::move(text), {}};
  }
  std::string key = TRY(require_cloud_api_key());
  return openai_compat_chat_turn(key, cloud_model(request), r.api_messages, request.enable_tools.value_or(true));
}

}  // namespace tavrin
