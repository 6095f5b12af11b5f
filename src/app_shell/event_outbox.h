// The events waiting for one reader that takes them at its own pace (the web view, one
// event stream of the bridge), in the order they were emitted. Every event is kept, except
// stream output ("shell-output": the view's copy of what commands print, whose whole text
// the run's result carries anyway): past `stream_limit` bytes of it waiting, the oldest
// waiting pieces give way to one note piece in their place that says how much the view
// was not shown. So a command that prints faster than the reader takes costs the reader a
// bounded amount of memory, and what it finally shows is the newest output.
// A task (a closure) may wait among the events, to run once the events before it are
// delivered. Not thread-safe: the owner guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

inline constexpr std::string_view kShellOutputEvent = "shell-output";

struct OutboxItem {
  std::string event;  // empty for a task
  std::string payload_json;
  std::function<void()> task;  // set for a task
  bool stream = false;         // stream output (or a note in its place)
  std::uint64_t left_out = 0;  // a note: bytes of output it stands for
};

class EventOutbox {
 public:
  explicit EventOutbox(std::size_t stream_limit) : limit_(stream_limit) {}

  // Appends one event; true when the outbox was empty before (the reader may need waking).
  bool push(std::string event, std::string payload_json);
  // Appends a task; true when the outbox was empty before.
  bool push_task(std::function<void()> task);
  // Takes items from the front: events (notes written out) until about `budget` bytes,
  // stopping before a task; or, when a task is first, that task alone. Empty when empty.
  std::vector<OutboxItem> take(std::size_t budget);

  bool empty() const { return items_.empty(); }
  std::size_t stream_bytes() const { return stream_bytes_; }
  std::uint64_t left_out_total() const { return left_out_total_; }

 private:
  bool drop_oldest_stream();  // false when no live piece is left

  std::size_t limit_;
  std::deque<OutboxItem> items_;
  std::size_t stream_bytes_ = 0;  // payload bytes of the waiting stream output
  std::size_t first_live_ = 0;    // no live stream piece before this index
  std::uint64_t left_out_total_ = 0;
};

// The bytes of text a "shell-output" payload ({"chunk": text, ...}) carries.
std::size_t stream_text_bytes(std::string_view payload_json);
// The payload of the note that stands for `bytes` of output the view was not shown.
std::string left_out_note_payload(std::uint64_t bytes);

}  // namespace tavrin
