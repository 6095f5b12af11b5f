// Fake model servers on 127.0.0.1 for tests and end-to-end runs: one cpp-httplib server
// that answers the local model server's POST /api/chat and the cloud service's POST
// /chat/completions (under any prefix, e.g. /v1/chat/completions), and records every
// request it receives (method, path, headers, body) in arrival order.
//
// Replies are set per route: a default reply, and a queue of one-shot replies used first.
// A reply may carry a status, a body, and a hold: a held reply waits until the test calls
// release_holds() (or the server stops), so a test can keep a call in flight without
// sleeping; a reply may also carry a delay, after which it is sent unasked (a slow model
// whose answer arrives late), and padding streamed into its body (a huge answer). Like the real local server, /api/chat refuses a tool call whose `arguments`
// is not a JSON object with 400 and that server's error text.
//
// Control routes under /__fake/ let another process (the standalone fake-model-server
// program) configure it: POST /__fake/reply {route, status, body, hold, delay_ms, once},
// GET /__fake/requests (each with its arrival as received_ms, milliseconds since 1970),
// POST /__fake/release, POST /__fake/reset.
// All members are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

namespace httplib {
class Server;
}

namespace tavrin::testing {

enum class FakeRoute { OllamaChat, ChatCompletions };

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  bool hold = false;  // answer only after release_holds()
  std::chrono::milliseconds delay{0};  // answer this much later (a slow model)
  // When set, this many 'x' are streamed into the body at offset `pad_at` (a huge answer
  // that the server never holds whole).
  std::uint64_t pad_bytes = 0;
  std::size_t pad_at = 0;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  std::string body;
  // When it arrived, in microseconds of the system clock since 1970 (a benchmark compares
  // it with the time a page or a test process took in the same clock).
  std::int64_t received_us = 0;
  std::string header(const std::string& name) const;  // first value, case-insensitive; "" if none
  OJson json() const;                                 // the body parsed (null when it is no JSON)
};

class FakeModelServer {
 public:
  // Listens on 127.0.0.1:`port` (0: any free port) and serves on its own thread.
  explicit FakeModelServer(int port = 0);
  ~FakeModelServer();  // releases holds, stops and joins
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  bool listening() const { return port_ > 0; }
  int port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:PORT"

  void set_reply(FakeRoute route, FakeReply reply);    // the default for the route
  void push_reply(FakeRoute route, FakeReply reply);   // used once, before the default
  void release_holds();                                // lets every held reply go, now and later
  void reset();                                        // default replies, no requests, holds back on

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least `n` requests have arrived (true) or `limit` passed (false).
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // Reply bodies in each service's shape.
  static std::string ollama_reply(const std::string& content);
  static std::string openai_reply(const std::optional<std::string>& content, const Json& tool_calls = Json());
  static std::string openai_error(const std::string& message);

 private:
  FakeReply next_reply(FakeRoute route);
  void record(RecordedRequest request);
  void wait_while_held(const FakeReply& reply);
  void install_routes();

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> serving_ended_{false};
  int port_ = -1;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<FakeRoute, FakeReply> defaults_;
  std::map<FakeRoute, std::deque<FakeReply>> queued_;
  std::vector<RecordedRequest> requests_;
  bool released_ = false;
  bool stopping_ = false;  // the destructor runs: delayed replies go at once
};

}  // namespace tavrin::testing
