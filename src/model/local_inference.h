// The front of the embedded GGUF engine: one worker thread ("embedded-llm"), started on
// first use and never joined, that takes completion and unload messages from an
// unbounded first-in-first-out inbox and answers each on its own reply channel; the
// record of the model file last loaded (EmbeddedLlmState); and the bodies of the
// embedded_llm_* commands and of local chat through a GGUF file.
//
// This build carries no engine: the hook on the worker thread fails every completion
// with "Embedded GGUF inference is not enabled in this build.", so nothing is ever
// recorded as loaded. Everything around the hook works as it would with an engine.
//
// Errors are TavrinErrors (llm and internal kinds). Callers block on their reply
// channel until the worker answers; the state's mutex is held only to read, record or
// clear the path, never across a wait. Safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "settings/agent_settings.h"

namespace tavrin {

inline constexpr std::uint32_t kEmbeddedDefaultTokens = 128;
inline constexpr std::uint32_t kEmbeddedMinTokens = 16;
inline constexpr std::uint32_t kEmbeddedMaxTokens = 512;
inline constexpr std::uint32_t kGgufChatTokens = 1024;

// The record of the model file last loaded, one of the managed states.
struct EmbeddedLlmInner {
  std::string loaded_model_path;  // empty: nothing recorded as loaded
};
struct EmbeddedLlmState {
  std::mutex mu;
  EmbeddedLlmInner inner;
};

inline constexpr const char* kEmbeddedStatusMessage =
    "Build without embedded-llm feature. Use Ollama or rebuild with --features embedded-llm.";

// Sends one completion to the worker and waits for its answer (text or error).
TResult<std::string> complete_with_gguf(const std::string& model_path, const std::string& prompt,
                                        std::uint32_t token_limit);

// Records `path` as the loaded model.
void record_loaded(EmbeddedLlmState& state, const std::string& path);

// The token limit of embedded_llm_complete: 128 without a value, else clamped to 16..512.
std::uint32_t embedded_token_limit(std::optional<std::uint32_t> max_tokens);

// "### Label:\ncontent\n" per message with text, then "### Assistant:\n", joined by "\n".
std::string build_gguf_chat_prompt(const std::vector<Json>& api_messages);

// Local chat through the GGUF file that the agent settings name (reply trimmed).
TResult<std::string> gguf_local_chat(AgentSettingsState& settings, EmbeddedLlmState& engine,
                                     const std::vector<Json>& api_messages);

// Command bodies.
OJson embedded_llm_status(EmbeddedLlmState& state);  // {available, loaded, modelPath, message}
TResult<std::string> embedded_llm_complete(EmbeddedLlmState& state, const std::string& gguf_path,
                                           const std::string& prompt, std::optional<std::uint32_t> max_tokens);
void embedded_llm_unload(EmbeddedLlmState& state);

}  // namespace tavrin
