/*
 * Registers the chat, planner, embedded engine and command check handlers. Each one reads its
 * arguments, calls a model or gate function and wraps the result as JSON. The chat commands share
 * read_chat_request and receive both the agent settings and the embedded engine's state, the same
 * engine state that the embedded commands query, use and unload. Chat and planning take the async
 * lane, the others the serial one.
 */
#include "gates/shell_plausibility.h"
#include "commands/command_table.h"
#include "commands/registrations.h"
#include "model/chat_messages.h"
#include "model/command_planner.h"
#include "model/llm.h"
#include "model/local_inference.h"

namespace tavrin {
namespace {

// The arguments both chat commands read, in the table's order.
Result<ChatRequest> read_chat_request(const Args& args) {
  // Leaves enable_tools at its default, since only chat_completion_turn accepts that argument and
  // sets it afterwards.
  ChatRequest r;
  r.provider = TRY(args.text("provider"));
  r.model = TRY(args.text("model"));
  // read_chat_messages turns the JSON into typed messages, so a malformed list ends the command
  // before a model is called.
  r.messages = TRY(args.record<std::vector<ChatMessage>>("messages", read_chat_messages));
  r.ollama_url = TRY(args.opt_text("ollamaUrl"));
  r.system_context = TRY(args.opt_text("systemContext"));
  return r;
}

}  // namespace

void register_model_commands(CommandTable& t) {
  t.add("chat_completion", Lane::Async, [](App& app, const Args& args) -> CommandOutcome {
    ChatRequest request = TRY(read_chat_request(args));
    return with_payload(chat_completion(app.state.agent_settings, app.state.embedded_llm, std::move(request)),
                        [](const std::string& content) { return chat_completion_response_json(content); });
  });
  t.add("chat_completion_turn", Lane::Async, [](App& app, const Args& args) -> CommandOutcome {
    ChatRequest request = TRY(read_chat_request(args));
    // Read after the shared arguments, so an error in one of those is reported first.
    request.enable_tools = TRY(args.opt_bool("enableTools"));
    return with_payload(chat_completion_turn(app.state.agent_settings, app.state.embedded_llm, std::move(request)),
                        chat_turn_response_json);
  });
  // Takes no managed state: the model, address and model file all come from the call, the last two
  // being optional.
  t.add("plan_shell_command", Lane::Async, [](App&, const Args& args) -> CommandOutcome {
    auto intent = TRY(args.text("intent"));
    auto model = TRY(args.text("model"));
    auto ollama_url = TRY(args.opt_text("ollamaUrl"));
    auto gguf_path = TRY(args.opt_text("ggufPath"));
    return with_payload(plan_shell_command(intent, model, ollama_url, gguf_path), text_json);
  });
  t.add("embedded_llm_status", Lane::Serial,
        [](App& app, const Args&) -> CommandOutcome { return embedded_llm_status(app.state.embedded_llm); });
  t.add("embedded_llm_complete", Lane::Serial, [](App& app, const Args& args) -> CommandOutcome {
    auto gguf_path = TRY(args.text("ggufPath"));
    auto prompt = TRY(args.text("prompt"));
    auto max_tokens = TRY(args.opt_u32("maxTokens"));
    return with_payload(embedded_llm_complete(app.state.embedded_llm, gguf_path, prompt, max_tokens), text_json);
  });
  t.add("embedded_llm_unload", Lane::Serial, [](App& app, const Args&) -> CommandOutcome {
    embedded_llm_unload(app.state.embedded_llm);
    // Unloading has no result of its own, so the page gets a null value as the sign of success.
    return json_null();
  });
  t.add("validate_shell_command", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto command = TRY(args.text("command"));
    // The verdict is the command's value, not its error: a caller must look at the value to learn
    // what the check found.
    return OJson(validate_shell_command(command));
  });
}

}  // namespace tavrin
