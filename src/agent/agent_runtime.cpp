/*
 * Runs one tool call chosen by name. agent_execute_tool parses the arguments, logs the call and
 * picks a runner; the runner extracts its arguments with string_arg, combines them with the
 * approvals in the request, calls the operation and wraps its record. Failures to carry out a call
 * leave as the error side of TResult, so a result with success false comes only from a shell run
 * that produced a record.
 */
#include "agent/agent_runtime.h"

#include "agent/agent_audit.h"
#include "agent/files/agent_fs.h"
#include "core/error.h"
#include "core/text.h"
#include "settings/agent_settings.h"

namespace tavrin {
namespace {

using ToolResult = TResult<ToolExecutionResult>;

// A string argument; a missing key or a value of another type counts as absent.
std::optional<std::string> string_arg(const OJson& args, const char* key) {
  // Text such as [1] or null is valid JSON but has no keys; every argument then counts as absent.
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ToolExecutionResult tool_result(const std::string& tool, bool success, const OJson& record) {
  return ToolExecutionResult{tool, success, to_sorted(record)};
}

ToolResult run_shell_tool(const ToolParts& parts, const ToolCallRequest& req, const std::string& tool, const OJson& args) {
  auto command = string_arg(args, "command");
  if (!command) return Err{plain_error("shell_run requires command")};
  // Only the command comes from the model's arguments. The working folder and both approval fields
  // come from the request, so keys of those names in the arguments have no effect.
  ShellRunRequest run{*command, req.cwd, std::nullopt, std::nullopt, req.hitl_approved, req.approval_token};
  ShellRunResult result = TRY(run_shell_command(parts.shell_run, run));
  return tool_result(tool, result.success, to_json(result));
}

// The gate holds references into parts, so it must not outlive them; the runners pass it as a
// temporary for one call. Its env stays null, which selects the system token environment.
FsGate file_gate(const ToolParts& parts, const ToolCallRequest& req) {
  return FsGate{parts.path_tokens, parts.shell_run.settings, req.path_approval_token, req.path_approved};
}

// Shared ending of the file tools: Record selects the to_json overload, and an error is moved
// through unchanged.
template <class Record>
ToolResult file_result(const std::string& tool, TResult<Record> r) {
  if (!r.ok()) return Err{std::move(r).error()};
  return tool_result(tool, true, to_json(r.value()));
}

ToolResult run_fs_list_tool(const ToolParts& parts, const ToolCallRequest& req, const std::string& tool, const OJson& args) {
  return file_result(tool, fs_list_inner(file_gate(parts, req), string_arg(args, "path")));
}

ToolResult run_fs_read_tool(const ToolParts& parts, const ToolCallRequest& req, const std::string& tool, const OJson& args) {
  auto path = string_arg(args, "path");
  if (!path) return Err{plain_error("fs_read requires path")};
  return file_result(tool, fs_read_inner(file_gate(parts, req), *path));
}

ToolResult run_fs_write_tool(const ToolParts& parts, const ToolCallRequest& req, const std::string& tool, const OJson& args) {
  auto path = string_arg(args, "path");
  if (!path) return Err{plain_error("fs_write requires path")};
  // Absent content, or content that is not a string, becomes an empty string, so the file is
  // written with zero bytes.
  return file_result(tool, fs_write_inner(file_gate(parts, req), *path, string_arg(args, "content").value_or("")));
}

ToolResult run_fs_search_tool(const ToolParts& parts, const ToolCallRequest& req, const std::string& tool, const OJson& args) {
  auto query = string_arg(args, "query");
  if (!query) return Err{plain_error("fs_search requires query")};
  return file_result(tool, fs_search_inner(file_gate(parts, req), *query, string_arg(args, "path")));
}

ToolResult run_workspace_info_tool(const ToolParts& parts, const std::string& tool) {
  const AgentSettings settings = read_settings(parts.shell_run.settings);
  const SessionCwdSnapshot shell = session_cwd_snapshot(parts.shell_run.session);
  Json info = Json::object();
  info["shellActive"] = shell.active;
  info["shellCwd"] = shell.cwd;
  info["trustMode"] = settings.yolo ? "yolo" : "standard";
  // A path may hold bytes that are not UTF-8, which a JSON string cannot carry.
  info["workspaceRoot"] = utf8_lossy(settings.workspace_root.string());
  return ToolExecutionResult{tool, true, std::move(info)};
}

}  // namespace

OJson to_json(const ToolExecutionResult& r) {
  OJson j = OJson::object();
  j["tool"] = r.tool;
  j["success"] = r.success;
  j["data"] = OJson(r.data);
  j["error"] = nullptr;
  return j;
}

TResult<ToolExecutionResult> agent_execute_tool(const ToolParts& parts, const ToolCallRequest& req) {
  const std::string name(trim(req.name));
  OJson args = OJson::object();
  // Blank arguments count as an empty object, so tools without a required argument, such as
  // workspace_info or fs_list, can be called with none.
  if (!trim(req.arguments).empty()) {
    auto parsed = parse_json_strict(req.arguments);
    if (!parsed.ok()) return Err{plain_error("Invalid tool arguments JSON: " + parsed.error().to_string())};
    args = std::move(parsed).take();
  }
  // Logged after parsing and before dispatch: arguments that do not parse leave no entry, while an
  // unknown tool, a missing argument or a call refused later does.
  log_action("tool", name + " " + req.arguments);

  // Both names run the same tool, and the result carries whichever one was used in the call.
  if (name == "shell" || name == "shell_run") return run_shell_tool(parts, req, name, args);
  if (name == "fs_list") return run_fs_list_tool(parts, req, name, args);
  if (name == "fs_read") return run_fs_read_tool(parts, req, name, args);
  if (name == "fs_write") return run_fs_write_tool(parts, req, name, args);
  if (name == "fs_search") return run_fs_search_tool(parts, req, name, args);
  if (name == "workspace_info") return run_workspace_info_tool(parts, name);
  return Err{internal_error("Unknown agent tool: " + name)};
}

}  // namespace tavrin
