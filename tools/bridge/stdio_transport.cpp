#include "bridge/stdio_transport.h"

#include <condition_variable>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "commands/ipc_envelope.h"
#include "core/text.h"

namespace tavrin {
namespace {

// Lines from any thread to one stream, in the order they come. A line goes out at once
// when the stream is idle; lines that come while a write is under way are joined and
// written together by that writer, so a burst of events costs few writes. Past kMaxQueued
// bytes a caller waits for the stream (the terminal reader then slows to the reader's pace).
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  // Waits until every line taken has been written.
  ~LineWriter() {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return !writing_; });
  }

  void write_line(std::string_view line) {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return queued_.size() < kMaxQueued; });
    queued_.append(line);
    queued_.push_back('\n');
    if (writing_) return;
    writing_ = true;
    while (!queued_.empty()) {
      std::string batch;
      batch.swap(queued_);
      lock.unlock();
      out_.write(batch.data(), static_cast<std::streamsize>(batch.size()));
      out_.flush();
      lock.lock();
      room_.notify_all();
    }
    writing_ = false;
    room_.notify_all();
  }

 private:
  static constexpr std::size_t kMaxQueued = 1 << 20;
  std::ostream& out_;
  std::mutex mu_;
  std::condition_variable room_;
  std::string queued_;
  bool writing_ = false;
};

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

int run_stdio_transport(HeadlessAppShell& app_shell, CommandRunner& runner, std::istream& in, std::ostream& out) {
  LineWriter writer(out);
  auto write_line = [&](const std::string& line) { writer.write_line(line); };
  app_shell.set_event_text_sink([&](const std::string& event, const std::string& payload_json) {
    writer.write_line(event_envelope_json(event, payload_json));
  });
  // A burst of terminal output goes out in one write.
  app_shell.set_event_text_batch_sink([&](const std::string& event, const std::vector<std::string>& payloads_json) {
    std::string lines;
    for (const auto& p : payloads_json) {
      if (!lines.empty()) lines.push_back('\n');
      lines += event_envelope_json(event, p);
    }
    if (!lines.empty()) writer.write_line(lines);
  });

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
  app_shell.set_event_text_batch_sink({});
  app_shell.set_event_text_sink({});
  return 0;
}

}  // namespace tavrin
