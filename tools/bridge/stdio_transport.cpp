#include "bridge/stdio_transport.h"

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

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
  shell.set_event_sink([&](const std::string& event, const OJson& payload) {
    OJson line = OJson::object();
    line["event"] = event;
    line["payload"] = payload;
    write_line(dump_compact(line));
  });

  std::string line;
  while (std::getline(in, line)) {
    if (trim(line).empty()) continue;
    auto parsed = parse_json_strict(line);
    if (!parsed.ok() || !parsed.value().is_object()) {
      OJson reply = OJson::object();
      reply["id"] = readable_id(line);
      reply["err"] = "bad request line: " + (parsed.ok() ? std::string("not an object") : parsed.error().to_string());
      write_line(dump_compact(reply));
      continue;
    }
    OJson req = std::move(parsed).take();
    OJson id = req.contains("id") ? req["id"] : OJson(nullptr);
    std::string cmd = req.contains("cmd") && req["cmd"].is_string() ? req["cmd"].get<std::string>() : "";
    OJson args = req.contains("args") ? req["args"] : OJson::object();
    bool accepted = runner.invoke(cmd, std::move(args), [id, &write_line](CommandReply reply) {
      std::string text = "{\"id\":" + dump_compact(id);
      if (reply.ok()) {
        text += ",\"ok\":" + reply.value() + "}";
      } else {
        text += ",\"err\":" + json_quote(reply.error()) + "}";
      }
      write_line(text);
    });
    if (!accepted) {
      write_line("{\"id\":" + dump_compact(id) + ",\"err\":" + json_quote(command_not_found(cmd)) + "}");
    }
  }
  runner.drain();
  shell.set_event_sink({});
  return 0;
}

}  // namespace tavrin
