/*
 * Keeps events and tasks in one queue and holds the waiting stream output to a byte limit. Adding
 * a stream event past the limit turns the oldest pieces into notes, whose text is written only
 * when the reader takes them. A stream item with `left_out` at 0 is live, and `stream_bytes_`
 * counts live pieces alone. Whatever removes an item must also keep `first_live_` in step.
 */
#include "app_shell/event_outbox.h"

#include <cstdio>

#include "core/json.h"

namespace tavrin {

bool EventOutbox::push(std::string event, std::string payload_json) {
  bool was_empty = items_.empty();
  // Compared before `event` is moved from below.
  bool stream = event == kShellOutputEvent;
  if (stream) stream_bytes_ += payload_json.size();
  items_.push_back(OutboxItem{std::move(event), std::move(payload_json), {}, stream, 0});
  // With a limit of 100 and pieces of 60 and 50, the 60 becomes a note and 50 remain. A piece
  // larger than the limit on its own becomes a note at once.
  while (stream && stream_bytes_ > limit_ && drop_oldest_stream()) {
  }
  return was_empty;
}

bool EventOutbox::push_task(std::function<void()> task) {
  bool was_empty = items_.empty();
  items_.push_back(OutboxItem{{}, {}, std::move(task), false, 0});
  return was_empty;
}

// The oldest live piece becomes a note, joined to the note just before it when there is
// one, so a long flood leaves one note per gap, not one per piece.
bool EventOutbox::drop_oldest_stream() {
  std::size_t i = first_live_;
  while (i < items_.size() && !(items_[i].stream && items_[i].left_out == 0)) ++i;
  if (i == items_.size()) return false;
  OutboxItem& piece = items_[i];
  // Measured before the payload is cleared or the item erased.
  std::uint64_t text = stream_text_bytes(piece.payload_json);
  stream_bytes_ -= piece.payload_json.size();
  left_out_total_ += text;
  if (i > 0 && items_[i - 1].stream && items_[i - 1].left_out > 0) {
    items_[i - 1].left_out += text;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
    // The erase moved the following item to index i, so the next search starts there.
    first_live_ = i;
    return true;
  }
  piece.payload_json.clear();
  piece.payload_json.shrink_to_fit();
  // At least 1, because 0 would mark the piece as live again.
  piece.left_out = text > 0 ? text : 1;
  first_live_ = i + 1;
  return true;
}

std::vector<OutboxItem> EventOutbox::take(std::size_t budget) {
  std::vector<OutboxItem> out;
  std::size_t bytes = 0;
  while (!items_.empty()) {
    OutboxItem& front = items_.front();
    if (front.task) {
      if (out.empty()) {
        out.push_back(std::move(front));
        items_.pop_front();
        // Removing the front shifts every index down by one.
        if (first_live_ > 0) --first_live_;
      }
      break;
    }
    // The first event passes whatever its size, so the reader always advances. A waiting note
    // measures 0 here, as its text is written below.
    if (!out.empty() && bytes + front.payload_json.size() > budget) break;
    // A note's bytes were already subtracted when the piece was dropped.
    if (front.stream && front.left_out == 0) stream_bytes_ -= front.payload_json.size();
    if (front.left_out > 0) front.payload_json = left_out_note_payload(front.left_out);
    bytes += front.payload_json.size();
    out.push_back(std::move(front));
    items_.pop_front();
    if (first_live_ > 0) --first_live_;
  }
  return out;
}

std::size_t stream_text_bytes(std::string_view payload) {
  // Matches only compact JSON, with no space after the colon.
  constexpr std::string_view kKey = "\"chunk\":\"";
  std::size_t at = payload.find(kKey);
  if (at == std::string_view::npos) return 0;
  std::size_t bytes = 0;
  for (std::size_t i = at + kKey.size(); i < payload.size(); ++i) {
    char c = payload[i];
    if (c == '"') break;
    if (c == '\\' && i + 1 < payload.size()) {
      i += payload[i + 1] == 'u' ? 5 : 1;  // \uXXXX counts as one byte: near enough for a note
    }
    ++bytes;
  }
  return bytes;
}

std::string left_out_note_payload(std::uint64_t bytes) {
  char amount[48];
  // 300 bytes read as "1 KiB", and 1572864 bytes are 1536 KiB, shown as "1.5 MiB".
  double kib = static_cast<double>(bytes) / 1024.0;
  if (kib >= 1024.0)
    std::snprintf(amount, sizeof amount, "%.1f MiB", kib / 1024.0);
  else
    std::snprintf(amount, sizeof amount, "%.0f KiB", kib < 1 ? 1 : kib);
  std::string text = "\r\n[... " + std::string(amount) +
                     " of output not shown here: it came faster than the view could draw it ...]\r\n";
  std::string payload = "{\"chunk\":";
  append_json_string(payload, text);
  payload += ",\"stream\":\"stdout\"}";
  return payload;
}

}  // namespace tavrin
