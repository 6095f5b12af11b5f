/*
 * Registers the commands that run agent tools, drive the shell session and write to the audit log.
 * The two run commands copy their arguments into a request, lend it only the parts of the app it
 * needs, and turn the answer into JSON or an error text. Runs and resets share the serial lane, so
 * a reset waits for a run ahead of it; an interrupt does not wait.
 */
#include "agent/agent_audit.h"
#include "agent/agent_runtime.h"
#include "agent/terminal/shell_session.h"
#include "commands/command_table.h"
#include "commands/registrations.h"

namespace tavrin {

void register_agent_commands(CommandTable& t) {
  t.add("agent_execute_tool", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    ToolCallRequest req;
    req.name = TRY(args.text("name"));
    req.arguments = TRY(args.text("arguments"));
    // A missing or null flag counts as not approved, while a value of another type, such as the
    // text "true", ends the call with a refusal.
    req.hitl_approved = TRY(args.opt_bool("hitlApproved")).value_or(false);
    req.approval_token = TRY(args.opt_text("approvalToken"));
    req.path_approval_token = TRY(args.opt_text("pathApprovalToken"));
    req.path_approved = TRY(args.opt_bool("pathApproved")).value_or(false);
    req.cwd = TRY(args.opt_text("cwd"));
    return with_payload(agent_execute_tool(tool_parts(app), req), record_json<ToolExecutionResult>);
  });

  t.add("shell_session_run", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    ShellRunRequest req;
    req.command = TRY(args.text("command"));
    req.cwd = TRY(args.opt_text("cwd"));
    // Both limits stay unset when missing or null, so run_shell_command can tell "not given" from
    // a zero.
    req.timeout_ms = TRY(args.opt_u64("timeoutMs"));
    req.stall_ms = TRY(args.opt_u64("stallMs"));
    req.hitl_approved = TRY(args.opt_bool("hitlApproved")).value_or(false);
    req.approval_token = TRY(args.opt_text("approvalToken"));
    return with_payload(run_shell_command(shell_run_parts(app), req), record_json<ShellRunResult>);
  });

  t.add("shell_session_status", Lane::Serial, [](App& app, const Args&) -> CommandOutcome {
    return to_json(shell_session_status(app.state.shell_session));
  });

  t.add("shell_session_reset", Lane::Serial, [](App& app, const Args&) -> CommandOutcome {
    shell_session_reset(app.state.shell_session);
    return json_null();
  });

  // Beside the queue: it must reach a run that is holding the serial lane.
  t.add("shell_session_interrupt", Lane::Immediate, [](App& app, const Args&) -> CommandOutcome {
    shell_session_interrupt(app.state.shell_session);
    return json_null();
  });

  t.add("append_agent_audit", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto kind = TRY(args.text("kind"));
    auto detail = TRY(args.text("detail"));
    log_action(kind, detail);
    return json_null();
  });
}

}  // namespace tavrin
