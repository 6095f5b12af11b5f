// The tool dispatcher: executes one tool call of the model for the page's agent loop.
// It trims the tool name, parses the model's JSON arguments, writes the "tool" audit
// entry, checks the tool's required argument and forwards to the tool: the shell session
// ("shell"/"shell_run"), the file tools and the workspace summary. It makes no approval
// decision itself: the command approval runs inside the shell run, the path gate inside
// the file tools. Errors are TavrinErrors: the dispatcher's own refusals are plain errors,
// the called operation's errors pass on unchanged. Blocks for as long as the tool.
#pragma once

#include <optional>
#include <string>

#include "agent/terminal/shell_session.h"
#include "core/error.h"
#include "core/json.h"
#include "gates/path_token.h"

namespace tavrin {

struct ToolCallRequest {
  std::string name;
  std::string arguments;  // JSON text as the model wrote it
  bool hitl_approved = false;
  std::optional<std::string> approval_token;
  std::optional<std::string> path_approval_token;
  bool path_approved = false;
  std::optional<std::string> cwd;
};

struct ToolExecutionResult {
  std::string tool;
  bool success = false;
  Json data;  // the tool's record, keys sorted at every level
};
// Keys in order: tool, success, data, error (always null).
OJson to_json(const ToolExecutionResult& r);

// What the tools reach: the shell run's parts (whose settings the file tools read too)
// and the path approvals of the file tools.
struct ToolParts {
  ShellRunParts shell_run;
  PathTokenState& path_tokens;
};

TResult<ToolExecutionResult> agent_execute_tool(const ToolParts& parts, const ToolCallRequest& request);

}  // namespace tavrin
