// RunWaiter: where the terminal reader and a running command meet. While a run is
// active the reader pushes each decoded chunk; the run's caller waits until the end
// marker has arrived with its line end, the total time-out passes, the output stalls
// after the start marker, or the terminal closes. The buffer is bounded: past its limit
// the oldest half is dropped (the result then says so), and marker searches look only at
// the bytes that arrived since the last search, so endless output costs linear time and
// constant memory. Outside a run chunks are dropped. All members are thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/terminal/shell_protocol.h"

namespace tavrin {

struct WaitResult {
  WaitOutcome outcome = WaitOutcome::Done;
  std::string buffer;
  bool trimmed = false;
};

class RunWaiter {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RunWaiter(std::size_t buffer_limit);

  // Starts accepting chunks for one run: empties the buffer and looks for `start_marker`
  // (empty: none; the stall limit then never applies) and `end_marker`.
  void begin(std::string start_marker, std::string end_marker);
  // Appends a chunk while a run is active.
  void push_chunk(std::string_view text);
  // Ctrl-C went to the active run: unless its end marker arrives within `grace`, the wait
  // ends as interrupted. Does nothing between runs.
  void mark_interrupted(std::chrono::milliseconds grace);
  // Waits up to `limit` while a run is active and its start marker has not arrived.
  void wait_started(std::chrono::milliseconds limit);
  // The terminal closed: wakes the wait; every later wait ends at once.
  void mark_ended();
  bool ended() const { return ended_.load(); }

  // Blocks until the run ends; stops accepting chunks and hands over the buffer.
  WaitResult wait(std::chrono::milliseconds total, std::chrono::milliseconds stall);

  std::size_t buffered_bytes() const;

 private:
  void trim_front();

  const std::size_t limit_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool active_ = false;
  bool started_ = false;
  bool done_ = false;
  bool trimmed_ = false;
  std::atomic<bool> ended_{false};
  std::string start_marker_;
  std::string end_marker_;
  std::string buf_;
  std::size_t start_scan_ = 0;             // where the next search for the start marker begins
  std::size_t end_scan_ = 0;               // same for the end marker
  std::optional<std::size_t> end_at_;      // the end marker, found; waiting for its line end
  Clock::time_point last_output_ = Clock::now();
  std::optional<Clock::time_point> interrupt_deadline_;
};

}  // namespace tavrin
