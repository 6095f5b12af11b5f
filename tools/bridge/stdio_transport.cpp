#include "bridge/stdio_transport.h"

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "commands/ipc_envelope.h"
#include "core/text.h"

namespace tavrin {
namespace {

// The id of a line the strict reader refused, when a lenient read of its first value
// still finds one (a duplicate key elsewhere, trailing text), so the answer can name it.
OJson readable_id(const std::string& line) {
  std::istringstream in(line);
  OJson req;
  try {
    in >> req;  // reads one value and leaves what follows
  } catch (const OJson::exception&) {
    return nullptr;
  }
  if (req.is_object() && req.contains("id")) return req["id"];
  return nullptr;
}

}  // namespace

int run_stdio_transport(HeadlessShell& shell, CommandRunner& runner, std::istream& in, std::ostream& out) {
  std::mutex out_mu;
  auto write_line = [&](const std::string& line) {
    std::lock_guard lock(out_mu);
    out << line << '\n';
    out.flush();
  };
  shell.set_event_sink(
      [&](const std::string& event, const OJson& payload) { write_line(event_envelope(event, payload)); });

  std::string line;
  while (std::getline(in, line)) {
    if (trim(line).empty()) continue;
    auto parsed = parse_json_strict(line);
    if (!parsed.ok() || !parsed.value().is_object()) {
      std::string why = parsed.ok() ? std::string("not an object") : parsed.error().to_string();
      write_line(reply_envelope(readable_id(line), CommandReply(Err{"bad request line: " + why})));
      continue;
    }
    OJson req = std::move(parsed).take();
    OJson id = req.contains("id") ? req["id"] : OJson(nullptr);
    std::string cmd = req.contains("cmd") && req["cmd"].is_string() ? req["cmd"].get<std::string>() : "";
    OJson args = req.contains("args") ? req["args"] : OJson::object();
    dispatch_call(runner, cmd, std::move(args), write_line, &id);
  }
  runner.drain();
  shell.set_event_sink({});
  return 0;
}

}  // namespace tavrin
