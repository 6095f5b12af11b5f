// The command planner: turns a plain-language intent into exactly one shell command line
// with a small local model, either a GGUF file through the embedded engine front or a
// model on the local model server. It only proposes: the line is returned, never run, and
// it must pass looks_like_shell_command. No state; each call makes its own HTTP client.
// Errors are TavrinErrors (kind llm unless said otherwise).
// Safe from any thread; several calls may run at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace tavrin {

// The system prompt, nine lines each ending with a line feed.
extern const char* const kPlannerSystemPrompt;

// Body of plan_shell_command.
TResult<std::string> plan_shell_command(const std::string& intent, const std::string& model,
                                        const std::optional<std::string>& ollama_url,
                                        const std::optional<std::string>& gguf_path);

// Picks the command line out of a model's answer: the first line that is neither blank
// nor a "#" comment, trimmed, after unwrapping a fenced block; empty when there is none.
std::string extract_command_line(std::string_view text);

// The key-sorted body sent to the local server for `intent` (trimmed) and `model`.
Json planner_request_body(const std::string& trimmed_model, const std::string& trimmed_intent);
// The prompt given to the embedded engine.
std::string planner_gguf_prompt(const std::string& trimmed_intent);

}  // namespace tavrin
