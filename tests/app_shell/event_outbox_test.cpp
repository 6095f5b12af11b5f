/*
 * Checks the queue that holds events and tasks until a reader takes them. Tests push shell output
 * built by output(), mixed with other events, then call take() with a byte budget and read the
 * text back through chunk_of. Output text counts towards the box's limit and may give way to a
 * note, while tasks split the queue into separate batches.
 */
#include "app_shell/event_outbox.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"

namespace tavrin {
namespace {

// append_json_string adds the quotes as well as the escapes, so none are written around the text
// here.
std::string output(const std::string& text) {
  std::string p = "{\"chunk\":";
  append_json_string(p, text);
  return p + ",\"stream\":\"stdout\"}";
}

std::string chunk_of(const OutboxItem& item) { return OJson::parse(item.payload_json)["chunk"].get<std::string>(); }

// push returns true for the first item in an empty box and false for the next one. The budget
// would cover everything, so it is the task that ends the first batch after two items.
TEST(EventOutbox, KeepsEveryEventInOrderAndStopsBeforeATask) {
  EventOutbox box(1 << 20);
  EXPECT_TRUE(box.push(std::string(kShellOutputEvent), output("one\n")));
  EXPECT_FALSE(box.push("shell-run-progress", "{\"phase\":\"done\"}"));
  int ran = 0;
  box.push_task([&] { ++ran; });
  box.push(std::string(kShellOutputEvent), output("two\n"));

  auto first = box.take(1 << 20);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(chunk_of(first[0]), "one\n");
  EXPECT_EQ(first[1].event, "shell-run-progress");
  auto task = box.take(1 << 20);
  // The task comes out alone although "two" waits behind it, and it has not run yet: the taker
  // runs it, which keeps it between the two outputs.
  ASSERT_EQ(task.size(), 1u);
  ASSERT_TRUE(task[0].task);
  task[0].task();
  EXPECT_EQ(ran, 1);
  auto last = box.take(1 << 20);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(chunk_of(last[0]), "two\n");
  EXPECT_TRUE(box.empty());
  EXPECT_EQ(box.stream_bytes(), 0u);
}

TEST(EventOutbox, TakesAboutTheBudgetAndAlwaysOneItem) {
  EventOutbox box(1 << 20);
  for (int i = 0; i < 10; ++i) box.push(std::string(kShellOutputEvent), output(std::string(1000, 'x')));
  // Two texts of 1000 bytes fit into 2500 and a third would not. A budget of 1 still yields one
  // item, so a reader cannot get stuck, and 7 of the 10 remain.
  EXPECT_EQ(box.take(2500).size(), 2u);
  EXPECT_EQ(box.take(1).size(), 1u);
  EXPECT_EQ(box.take(1 << 20).size(), 7u);
}

// A flood the reader never takes: the waiting output stays within the limit, the events
// among it are all kept, and each gap is one note that counts what it stands for.
TEST(EventOutbox, AFloodGivesWayToOneNotePerGap) {
  constexpr std::size_t kLimit = 64 * 1024;
  EventOutbox box(kLimit);
  const std::string piece(4000, 'y');
  std::size_t most = 0;
  for (int i = 0; i < 5000; ++i) {
    if (i == 2500) box.push("shell-run-progress", "{\"phase\":\"completed\"}");
    box.push(std::string(kShellOutputEvent), output(piece));
    most = std::max(most, box.stream_bytes());
  }
  EXPECT_LE(most, kLimit);
  // Pieces are dropped whole, so the total left out is a multiple of 4000.
  EXPECT_EQ(box.left_out_total() % piece.size(), 0u);
  std::uint64_t kept = 0;
  std::vector<std::string> kinds;
  for (const auto& item : box.take(SIZE_MAX)) {
    if (item.event != kShellOutputEvent) {
      kinds.push_back("progress");
      continue;
    }
    std::string chunk = chunk_of(item);
    if (chunk == piece)
      kept += piece.size(), kinds.push_back("piece");
    else
      kinds.push_back("note: " + chunk);
  }
  // Nothing is lost uncounted: kept and left-out bytes add up to 5000 * 4000 = 20,000,000. The
  // text of the notes is in neither sum.
  EXPECT_EQ(kept + box.left_out_total(), 5000u * piece.size());
  ASSERT_GE(kinds.size(), 3u);
  // Everything before the progress event was left out (one note), and the oldest pieces after it.
  std::string note = "note: \r\n[... " + std::to_string(2500 * piece.size() / (1024 * 1024)) + ".";
  // 2500 * 4000 bytes is 10,000,000, and divided by 1048576 that gives 9, so the note must start
  // with "[... 9."; the decimals are not compared.
  EXPECT_EQ(kinds[0].substr(0, note.size()), note) << kinds[0];
  EXPECT_EQ(kinds[1], "progress");
  EXPECT_EQ(kinds[2].rfind("note: ", 0), 0u);
  EXPECT_NE(kinds[2].find("of output not shown here"), std::string::npos);
  for (std::size_t i = 3; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], "piece");
}

// Sizes are those of the decoded text, not of its JSON form: the escaped newline, quote and
// backslash count one byte each, and é counts its two UTF-8 bytes.
TEST(EventOutbox, CountsTheTextOfAPayload) {
  struct Case {
    std::string text;
    std::size_t bytes;
  } cases[] = {{"", 0}, {"plain", 5}, {"a\nb\"c\\d", 7}, {"tab\there", 8}, {"\x01", 1}, {"é", 2}};
  for (const auto& c : cases) EXPECT_EQ(stream_text_bytes(output(c.text)), c.bytes) << c.text;
  // A payload without a chunk counts as zero.
  EXPECT_EQ(stream_text_bytes("{\"phase\":\"done\"}"), 0u);
}

}  // namespace
}  // namespace tavrin
