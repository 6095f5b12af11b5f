/*
 * Registers the commands for chat sessions, staged attachments and the error log. Bodies read
 * their arguments, call the storage function and encode its result. Commands that touch the chat
 * store run on the Store lane, one after another, so two of them never work on it at once through
 * this table. Attachment and error-log commands use the Serial lane and therefore wait behind a
 * shell run that is in progress.
 */
#include "commands/chat_commands.h"

#include "commands/registrations.h"
#include "core/text.h"
#include "storage/attachments.h"
#include "storage/chat_history.h"
#include "storage/chat_history_codec.h"
#include "storage/error_log.h"

namespace tavrin {
namespace {

// A generic lambda because to_json is overloaded and cannot be passed by name alone; the overload
// is picked when with_payload calls this with the actual record.
auto encode = [](const auto& record) { return to_json(record); };

OJson encode_list(const std::vector<ChatAttachment>& list) {
  OJson out = OJson::array();
  for (const auto& a : list) out.push_back(to_json(a));
  return out;
}

}  // namespace

// The lambdas capture the clock by value, so they stay usable after this function has returned and
// its parameter is gone.
void register_chat_commands(CommandTable& t, UnixClock clock) {
  // The store's commands keep their order on a lane of their own, so a long save never
  // holds up a shell run.
  t.add("get_chat_store", Lane::Store, [clock](App& app, const Args& args) -> CommandOutcome {
    auto with_active = TRY(args.opt_bool("withActive"));
    return with_payload(get_chat_store(app.state.chat_store, clock, with_active.value_or(false)), encode);
  });
  t.add("load_chat_session", Lane::Store, [](App& app, const Args& args) -> CommandOutcome {
    auto id = TRY(args.text("id"));
    return with_payload(load_chat_session(app.state.chat_store, id), encode);
  });
  t.add("create_chat_session", Lane::Store, [clock](App& app, const Args&) -> CommandOutcome {
    return with_payload(create_chat_session(app.state.chat_store, clock), encode);
  });
  t.add("save_chat_session", Lane::Store, [clock](App& app, const Args& args) -> CommandOutcome {
    auto id = TRY(args.text("id"));
    // An error text from decode_stored_messages comes back as a refusal naming "messages", and
    // nothing is saved in that case.
    auto messages = TRY(args.record<std::vector<StoredChatMessage>>("messages", decode_stored_messages));
    return with_payload(save_chat_session(app.state.chat_store, id, std::move(messages), clock), encode);
  });
  t.add("delete_chat_session", Lane::Store, [clock](App& app, const Args& args) -> CommandOutcome {
    auto id = TRY(args.text("id"));
    return with_payload(delete_chat_session(app.state.chat_store, id, clock), encode);
  });
  t.add("set_active_chat_session", Lane::Store, [](App& app, const Args& args) -> CommandOutcome {
    auto id = TRY(args.text("id"));
    // Without an encoder, success is answered with null.
    return with_payload(set_active_chat_session(app.state.chat_store, id));
  });
  t.add("set_aside_chat_store", Lane::Store, [clock](App& app, const Args&) -> CommandOutcome {
    // The answer is an object such as {"keptAs": "/some/path"}. A path may hold bytes that are not
    // UTF-8, which JSON text cannot carry, hence the lossy conversion.
    return with_payload(set_aside_damaged_store(app.state.chat_store, clock),
                        [](const fs::path& kept) { return OJson{{"keptAs", utf8_lossy(kept.string())}}; });
  });
  t.add("stage_chat_attachments", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto sources = TRY(args.text_list("sourcePaths"));
    return with_text(stage_chat_attachments(sources), encode_list);
  });
  t.add("format_attachments_for_prompt", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto paths = TRY(args.text_list("paths"));
    return with_text(format_attachments_for_prompt(paths), [](const std::string& text) { return OJson(text); });
  });
  t.add("remove_staged_attachments", Lane::Serial, [](App&, const Args& args) -> CommandOutcome {
    auto paths = TRY(args.text_list("paths"));
    // The page gets null whatever happened to the single files, as no result is taken from this
    // call.
    remove_staged_attachments(paths);
    return json_null();
  });
  t.add("append_error_log", Lane::Serial, [clock](App&, const Args& args) -> CommandOutcome {
    auto code = TRY(args.text("code"));
    auto message = TRY(args.text("message"));
    auto detail = TRY(args.opt_text("detail"));
    auto source = TRY(args.opt_text("source"));
    append_error_log(code, message, detail, source, clock);
    return json_null();
  });
}

void register_chat_commands(CommandTable& table) { register_chat_commands(table, system_unix_clock()); }

}  // namespace tavrin
