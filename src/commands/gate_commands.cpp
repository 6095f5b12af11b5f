/*
 * Registers the commands that judge and run elevated commands, issue approval tokens, and list,
 * read, write and search files. The file commands read their own arguments first, then collect
 * token, approval flag, token state and settings into one gate, which they hand to the file
 * operation together with the path. The decision on access is not taken in these bodies; they only
 * pass on what it needs. All of them run on the serial lane, in arrival order.
 */
#include "agent/files/agent_fs.h"
#include "gates/command_safety.h"
#include "gates/hitl_token.h"
#include "gates/path_token.h"
#include "gates/privilege.h"
#include "commands/command_table.h"
#include "commands/registrations.h"
#include "settings/agent_settings.h"

namespace tavrin {
namespace {

// The path token and approval flag every file command reads last.
Result<FsGate> read_gate(App& app, const Args& args) {
  // Reading these last fixes which refusal the page sees: if the path is missing and the token is
  // a number, the missing path is reported.
  auto token = TRY(args.opt_text("pathApprovalToken"));
  auto approved = TRY(args.opt_bool("pathApproved"));
  return FsGate{app.state.path_tokens, app.state.agent_settings, std::move(token), approved.value_or(false)};
}

void register_safety_and_tokens(CommandTable& t) {
  t.add("check_command_safety", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto command = TRY(args.text("command"));
    return to_json(check_command_safety(command, system_safety_context()));
  });
  t.add("execute_elevated_command", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto command = TRY(args.text("command"));
    auto token = TRY(args.opt_text("approvalToken"));
    auto approved = TRY(args.opt_bool("hitlApproved"));
    // A missing flag is passed on as false, whereas a missing token stays distinct from an empty
    // one.
    return with_payload(execute_elevated_command(app.state.hitl_tokens, command, token, approved.value_or(false)),
                        text_json);
  });
  t.add("issue_hitl_approval_token", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto command = TRY(args.text("command"));
    auto scope = TRY(args.text("scope"));
    return with_payload(issue_hitl_approval_token(command, scope), text_json);
  });
  t.add("issue_path_gate_token", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto path = TRY(args.text("path"));
    auto scope = TRY(args.text("scope"));
    // Settings are read anew for each token, so a changed workspace root or yolo setting counts
    // from the next request. Both fields come from this one copy.
    AgentSettings s = read_settings(app.state.agent_settings);
    return with_payload(issue_path_gate_token(path, scope, s.workspace_root, s.yolo, system_token_env()), text_json);
  });
}

void register_file_tools(CommandTable& t) {
  t.add("agent_fs_list", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    // The path may be left out here and in the search; the operation then receives an empty
    // optional, not an empty text. Reading and writing require it.
    auto path = TRY(args.opt_text("path"));
    auto gate = TRY(read_gate(app, args));
    return with_payload(fs_list_inner(gate, path), record_json<FsListResult>);
  });
  t.add("agent_fs_read", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto path = TRY(args.text("path"));
    auto gate = TRY(read_gate(app, args));
    return with_payload(fs_read_inner(gate, path), record_json<FsReadResult>);
  });
  t.add("agent_fs_write", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto path = TRY(args.text("path"));
    // The key is required, but an empty text passes this check and reaches the write as empty
    // content.
    auto content = TRY(args.text("content"));
    auto gate = TRY(read_gate(app, args));
    return with_payload(fs_write_inner(gate, path, content), record_json<FsWriteResult>);
  });
  t.add("agent_fs_search", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto query = TRY(args.text("query"));
    auto path = TRY(args.opt_text("path"));
    auto gate = TRY(read_gate(app, args));
    return with_payload(fs_search_inner(gate, query, path), record_json<FsSearchResult>);
  });
}

}  // namespace

void register_gate_commands(CommandTable& t) {
  register_safety_and_tokens(t);
  register_file_tools(t);
}

}  // namespace tavrin
