// The connection handling of the bridge's loopback HTTP server, shaped so that slow or
// greedy clients cannot starve the page's own calls: every connection is handled on a
// thread of its own (a slow one never holds up another), one request per connection, the
// whole request head must arrive within `head_deadline` and fit in `head_max` bytes (else
// 408 or 431, and the connection is closed). At most `max_connections` wait for their
// head at once: a new one drops the one that has waited longest (408), so half-sent heads
// cannot shut out a client that sends its head at once. At most `max_connections`
// requests are served at once (the rest get 503 at once), and once the head is in, the
// rest of the exchange must end within `body_deadline`. Bodies are read only by the handlers, after their checks, up to
// `body_max` bytes (read_body_capped). Thread-safe.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>

namespace tavrin {

struct HttpLimits {
  std::size_t max_connections = 64;
  std::chrono::milliseconds head_deadline{5000};
  std::size_t head_max = 64 * 1024;
  std::chrono::milliseconds body_deadline{10000};
  // The largest call the page makes is a chat save (every message with its command
  // output); 8 MiB holds a long chat with several large outputs many times over.
  std::size_t body_max = 8 * 1024 * 1024;
  std::chrono::milliseconds io_timeout{5000};  // one read or write without progress
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(HttpLimits limits = {});
  const HttpLimits& limits() const { return limits_; }
  // Binds 127.0.0.1:`port` (0: any free port) with a listen queue that holds a burst of
  // connections; the port bound, or -1.
  int bind_loopback(int port);

 private:
  bool process_and_close_socket(socket_t sock) override;

  HttpLimits limits_;
  std::atomic<std::size_t> active_{0};  // requests being served
  std::mutex heads_mu_;
  std::list<socket_t> heads_;  // connections waiting for their head, oldest first
};

enum class BodyRead { Complete, TooLarge, Failed };
// Reads the request body through `reader`, stopping as soon as it would pass `max` bytes.
BodyRead read_body_capped(const httplib::ContentReader& reader, std::size_t max, std::string& body);

}  // namespace tavrin
