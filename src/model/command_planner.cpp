/*
 * Asks a small model for a shell command and reduces its answer to one checked line.
 * plan_shell_command trims the intent and picks a route: the embedded engine when the given path
 * qualifies, else the local server. Both routes share the system prompt, extract_command_line and
 * looks_like_shell_command, and differ in how the prompt is packed and how errors are worded. A
 * failure on the chosen route is returned as it is; the other route is not tried.
 */
#include "model/command_planner.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "gates/shell_plausibility.h"
#include "core/error.h"
#include "core/text.h"
#include "settings/env_config.h"
#include "model/local_inference.h"
#include "model/model_timeouts.h"
#include "model/ollama_api.h"

namespace tavrin {

// Serves as the system message for the server and as the head of the embedded engine's prompt, so
// an edit changes both routes.
const char* const kPlannerSystemPrompt =
    "You convert user intent into exactly ONE executable shell command for macOS/Linux.\n"
    "Rules:\n"
    "- Output ONLY the command line. No markdown, no quotes around the whole line, no explanation.\n"
    "- Use real CLI: brew, npm, command -v, ls, cat, git, etc.\n"
    "- Never output English prose like \"check if brew is installed\".\n"
    "Examples:\n"
    "- intent: check if homebrew is installed -> command -v brew\n"
    "- intent: install wget with brew -> brew install wget\n"
    "- intent: list files here -> ls -la\n";

namespace {

// Caps the embedded engine's output only; the server request sets no token limit.
constexpr std::uint32_t kPlannerTokens = 96;
constexpr std::size_t kQuotedLineChars = 120;
constexpr std::size_t kRawOutputChars = 200;

// Passed to ollama_exchange so that planner failures read differently from chat failures on the
// same server.
constexpr OllamaTexts kPlannerTexts = {
    "Failed to create HTTP client for planner.",
    "Planner Ollama request failed. Is `ollama serve` running?",
    "Failed to read planner response.",
    "Planner Ollama error (",
    "Invalid planner JSON.",
    "Unexpected planner response shape.",
};

// The embedded engine takes a path whose extension is exactly "gguf" or that names an
// existing regular file.
bool takes_embedded_engine(const std::string& path) {
  if (path.empty()) return false;
  std::filesystem::path p(path);
  // Decided by the name alone, so a missing "x.gguf" still goes to the engine and fails there
  // rather than moving to the server. The case matters: "x.GGUF" qualifies only if the file
  // exists.
  if (p.extension() == ".gguf") return true;
  std::error_code ec;
  // An error while looking up the file does not throw; it counts as false and leads to the server.
  return std::filesystem::is_regular_file(p, ec);
}

TResult<std::string> plan_with_gguf(const std::string& path, const std::string& intent) {
  std::string output = TRY(complete_with_gguf(path, planner_gguf_prompt(intent), kPlannerTokens));
  std::string line = extract_command_line(output);
  // The raw output goes into the detail, since the extracted line is empty and would not show what
  // the model said.
  if (line.empty())
    return Err{llm_error("Embedded planner returned an empty command.", truncate_chars(output, kRawOutputChars))};
  if (!looks_like_shell_command(line)) {
    return Err{llm_error("Embedded planner produced invalid shell syntax: \"" + truncate_chars(line, kQuotedLineChars) +
                         "\". Try a small coding GGUF (e.g. Qwen2.5-Coder 1.5B).")};
  }
  return line;
}

TResult<std::string> plan_with_server(const std::string& model, const std::optional<std::string>& ollama_url,
                                      const std::string& intent) {
  const std::string name(trim(model));
  // Unlike chat, the planner has no default model to fall back on, so a blank name is refused
  // before any request.
  if (name.empty())
    return Err{llm_error("Planner model name is not configured.", "Set a planner model in Settings → Agent access.")};
  const std::string base =
      ollama_base(ollama_url ? std::optional<std::string_view>(*ollama_url) : std::nullopt);
  std::string answer =
      TRY(ollama_exchange(base, planner_request_body(name, intent), model_timeouts().planner, kPlannerTexts));
  std::string line = extract_command_line(answer);
  if (line.empty()) return Err{llm_error("Planner returned an empty command.")};
  // The check runs on the extracted line, not on the whole answer, so prose after the first usable
  // line does not cause a refusal.
  if (!looks_like_shell_command(line))
    return Err{llm_error("Planner produced invalid shell syntax: \"" + truncate_chars(line, kQuotedLineChars) + "\"")};
  return line;
}

}  // namespace

// The low temperature keeps the answers to one intent close to each other. With streaming off the
// reply comes as a single document.
Json planner_request_body(const std::string& trimmed_model, const std::string& trimmed_intent) {
  return Json{{"messages", Json::array({Json{{"content", kPlannerSystemPrompt}, {"role", "system"}},
                                        Json{{"content", trimmed_intent}, {"role", "user"}}})},
              {"model", trimmed_model},
              {"options", Json{{"temperature", 0.1}}},
              {"stream", false}};
}

// The embedded engine is given one text rather than a message list, so the intent is appended
// under a label and the closing "Shell command:" cues the model to continue with the command.
std::string planner_gguf_prompt(const std::string& trimmed_intent) {
  return std::string(kPlannerSystemPrompt) + "\n\nUser intent:\n" + trimmed_intent + "\n\nShell command:";
}

std::string extract_command_line(std::string_view text) {
  std::string body(trim(text));
  // For "```bash\nls -la\n```" the backticks are skipped, the rest of the opening line ("bash") is
  // dropped, and the text is cut at the last fence, leaving "ls -la". A fence with no line break
  // after it leaves nothing.
  if (body.rfind("```", 0) == 0) {
    std::size_t start = body.find_first_not_of('`');
    std::string rest = start == std::string::npos ? std::string() : body.substr(start);
    std::size_t first_break = rest.find('\n');
    rest = first_break == std::string::npos ? std::string() : rest.substr(first_break + 1);
    std::size_t close = rest.rfind("```");
    // Without a closing fence, as when the output was cut short, everything after the opening line
    // is kept.
    if (close != std::string::npos) rest.resize(close);
    body = std::move(rest);
  }
  for (const std::string& line : split_lines(body)) {
    std::string_view t = trim(line);
    if (!t.empty() && t.front() != '#') return std::string(t);
  }
  return "";
}

// The intent is checked before a route is chosen. A path that does not qualify is ignored without
// an error, and only then do `model` and `ollama_url` matter.
TResult<std::string> plan_shell_command(const std::string& intent, const std::string& model,
                                        const std::optional<std::string>& ollama_url,
                                        const std::optional<std::string>& gguf_path) {
  const std::string wanted(trim(intent));
  if (wanted.empty()) return Err{llm_error("Intent cannot be empty.")};
  if (gguf_path) {
    const std::string path(trim(*gguf_path));
    if (takes_embedded_engine(path)) return plan_with_gguf(path, wanted);
  }
  return plan_with_server(model, ollama_url, wanted);
}

}  // namespace tavrin
