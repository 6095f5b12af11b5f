// The one form of the messages between the page and the back end, shared by every
// transport (the web view, and the bridge's line and loopback HTTP transports):
//   a reply    {"ok":RESULT} or {"err":TEXT}; the line transport puts {"id":ID, ...} first
//   an event   {"event":NAME,"payload":PAYLOAD}; the web view delivers it as a call of
//              window.__tavrinEvent(NAME, PAYLOAD) instead
// and the hand-over of one call to the command runner, answered in that form ("command
// NAME not found" for a name that is no command). The builders are pure; dispatch_call is
// as thread-safe as CommandRunner::invoke.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/command_runner.h"
#include "core/json.h"

namespace tavrin {

std::string reply_envelope(const CommandReply& reply);
std::string reply_envelope(const OJson& id, const CommandReply& reply);
// {"err":TEXT}: a refusal before any command ran.
std::string error_envelope(std::string_view text);

std::string event_envelope(const std::string& event, const OJson& payload);
// The script that hands an event to the page's listeners in the web view.
std::string event_script(const std::string& event, const OJson& payload);

// Runs `name` with `args` through the runner; `send` receives the reply envelope exactly
// once, on the thread that ran the command (at once for an unknown name). With `id`, the
// envelope carries it first.
void dispatch_call(CommandRunner& runner, const std::string& name, OJson args,
                   std::function<void(std::string envelope)> send, const OJson* id = nullptr);

}  // namespace tavrin
