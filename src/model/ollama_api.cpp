/*
 * Performs one chat request against a local model server and prepares messages for it. The
 * exchange passes through successive gates (transport, status, JSON, shape), and the first that
 * fails picks its text from the caller's set and adds its own detail. The message conversion is a
 * separate step that the exchange does not run itself, so a caller applies it while building the
 * body.
 */
#include "model/ollama_api.h"

#include "core/text.h"
#include "net/http_client.h"

namespace tavrin {

TResult<std::string> ollama_exchange(const std::string& base, const Json& body,
                                     std::chrono::milliseconds timeout, const OllamaTexts& texts) {
  const std::string url = base + "/api/chat";
  auto sent = http_post_json(HttpRequest{url, {}, dump_compact(body), timeout});
  if (!sent.ok()) {
    const HttpError& e = sent.error();
    switch (e.stage) {
      case HttpStage::Create: return Err{internal_error(texts.client_failed, e.text)};
      case HttpStage::Send: return Err{llm_error(texts.request_failed, redact_url(url) + ": " + e.text)};
      case HttpStage::Read: return Err{llm_error(texts.read_failed, e.text)};
    }
  }
  const HttpResponse& res = sent.value();
  // http_post_json reports any status as a response, so error pages are sorted out here, before
  // parsing.
  if (res.status < 200 || res.status > 299) {
    return Err{llm_error(std::string(texts.status_prefix) + status_with_reason(res.status) + ").",
                         truncate_chars(res.body, kStatusBodyChars))};
  }
  auto doc = parse_json_strict(res.body);
  if (!doc.ok()) {
    return Err{llm_error(texts.invalid_json,
                         doc.error().to_string() + "; body: " + truncate_chars(res.body, kJsonBodyChars))};
  }
  const OJson& v = doc.value();
  if (v.is_object()) {
    auto message = v.find("message");
    if (message != v.end() && message->is_object()) {
      auto content = message->find("content");
      if (content != message->end() && content->is_string()) return content->get<std::string>();
    }
  }
  return Err{llm_error(texts.bad_shape, truncate_chars(res.body, kJsonBodyChars))};
}

Json ollama_wire_messages(const std::vector<Json>& api_messages) {
  Json out = Json::array();
  // Iterates over copies, because the arguments are rewritten in place and the caller's messages
  // must stay unchanged.
  for (Json m : api_messages) {
    auto calls = m.find("tool_calls");
    if (calls != m.end() && calls->is_array()) {
      for (auto& call : *calls) {
        auto fn = call.find("function");
        if (fn == call.end() || !fn->is_object()) continue;
        auto args = fn->find("arguments");
        if (args == fn->end() || !args->is_string()) continue;
        // Parsing without exceptions yields a discarded value on bad text, so both "[1]" and
        // broken JSON become {}, while "{\"a\":1}" becomes that object.
        Json parsed = Json::parse(args->get<std::string>(), nullptr, false);
        *args = parsed.is_object() ? std::move(parsed) : Json::object();
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace tavrin
