/*
 * Builds the reply and event texts that every transport sends, and hands calls to the command
 * runner. The envelope builders share reply_members, so a reply differs between transports only by
 * the id in front. dispatch_call wraps the caller's send function so that a finished command and
 * an unknown name are answered in the same form.
 */
#include "commands/ipc_envelope.h"

namespace tavrin {
namespace {

// The members after the id: the result's JSON text as it is, or the error as a string.
std::string reply_members(const CommandReply& reply) {
  // The value is spliced in unquoted, so it must already be valid JSON: [1,2] gives "ok":[1,2],
  // while the error text no is quoted into "err":"no".
  return reply.ok() ? "\"ok\":" + reply.value() : "\"err\":" + json_quote(reply.error());
}

}  // namespace

std::string reply_envelope(const CommandReply& reply) { return "{" + reply_members(reply) + "}"; }

std::string reply_envelope(const OJson& id, const CommandReply& reply) {
  return "{\"id\":" + dump_compact(id) + "," + reply_members(reply) + "}";
}

std::string error_envelope(std::string_view text) { return reply_envelope(CommandReply(Err{std::string(text)})); }

std::string event_envelope(const std::string& event, const OJson& payload) {
  OJson line = OJson::object();
  line["event"] = event;
  line["payload"] = payload;
  return dump_compact(line);
}

std::string event_script(const std::string& event, const OJson& payload) {
  // The && guard makes the script do nothing on a page that has not defined the function yet.
  return "window.__tavrinEvent&&window.__tavrinEvent(" + json_quote(event) + "," + dump_compact(payload) + ");";
}

void dispatch_call(CommandRunner& runner, const std::string& name, OJson args,
                   std::function<void(std::string envelope)> send, const OJson* id) {
  // Copies the id, since the caller's pointer need not outlive this call while the command may
  // finish later.
  std::optional<OJson> with_id;
  if (id) with_id = *id;
  auto envelope = [with_id](const CommandReply& reply) {
    return with_id ? reply_envelope(*with_id, reply) : reply_envelope(reply);
  };
  // The callback takes copies of send and envelope, which leaves both usable below when the runner
  // refuses the name.
  bool accepted = runner.invoke(name, std::move(args), [send, envelope](CommandReply reply) { send(envelope(reply)); });
  if (!accepted) send(envelope(CommandReply(Err{command_not_found(name)})));
}

}  // namespace tavrin
