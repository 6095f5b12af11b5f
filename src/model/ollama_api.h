// One exchange with a local model server over its chat API (POST {base}/api/chat,
// stream false): sends a key-sorted JSON body, reads the whole reply and returns the text
// at message.content. The chat back end and the command planner word their failures
// differently, so the caller passes its texts; the details are shared: "{url}: {error}"
// for a request that got no reply (the URL without any user:password part), the client's
// error text for an unreadable body, the first 300 characters of the body for a status
// error, the parser's error and the first 200 characters for a JSON or shape error.
//
// ollama_wire_messages() converts chat-completions API messages into what the local
// server accepts: a tool call's `arguments` travels as a JSON object there, never as a
// JSON text (the server refuses a text with 400).
// Thread-safe: every call makes its own HTTP client.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace tavrin {

struct OllamaTexts {
  const char* client_failed;   // Internal
  const char* request_failed;  // no reply
  const char* read_failed;     // body not readable
  const char* status_prefix;   // "Ollama error (" ... "404 Not Found" ... ")."
  const char* invalid_json;
  const char* bad_shape;
};

inline constexpr OllamaTexts kOllamaChatTexts = {
    "Failed to create HTTP client.",
    "Ollama request failed. Is `ollama serve` running?",
    "Failed to read Ollama response.",
    "Ollama error (",
    "Invalid Ollama JSON.",
    "Unexpected Ollama response shape.",
};

inline constexpr std::size_t kStatusBodyChars = 300;
inline constexpr std::size_t kJsonBodyChars = 200;

TResult<std::string> ollama_exchange(const std::string& base, const Json& body,
                                     std::chrono::milliseconds timeout, const OllamaTexts& texts);

// The API messages with every tool call's `arguments` text turned into the JSON object it
// holds ({} when it holds no object).
Json ollama_wire_messages(const std::vector<Json>& api_messages);

}  // namespace tavrin
