// The marker protocol, the output reader, the run waiter and the streaming decoder.
#include "agent/terminal/shell_protocol.h"

#include <gtest/gtest.h>

#include "agent/terminal/run_waiter.h"
#include "core/text.h"

namespace tavrin {
namespace {

// Follows a shell run's text from the line that wraps a command in markers, through collecting the
// terminal's output and parsing it, to the verdict reported for the run. The marker tests share
// this fixed pair, so expected strings can be spelled out by hand. Waiter tests call begin(), push
// chunks and then wait(); two of them pass the returned buffer on to parse_run_output, so trimming
// must leave it parseable.
const RunMarkers kM{"0123abcd", "4567ef89"};

// The token's halves stay separate printf arguments and join only when printf runs, so a terminal
// that echoes the typed line cannot show a whole marker.
TEST(ShellProtocol, WrapperLineNeverHoldsAWholeMarker) {
  std::string line = build_wrapper_line(kM, "/work/it's", "echo 'a b'");
  EXPECT_EQ(line,
            "printf '__TAVRIN_START__%s%s\\n' '0123abcd' '4567ef89'; cd '/work/it'\\''s' 2>/dev/null || true; "
            "eval 'echo '\\''a b'\\'''; __tavrin_ec=$?; printf '__TAVRIN_CWD__%s%s%s\\n' '0123abcd' '4567ef89' "
            "\"$PWD\"; printf '__TAVRIN_EXIT__%s%s%s\\n' '0123abcd' '4567ef89' \"$__tavrin_ec\"");
  for (const auto& marker : {kM.start(), kM.cwd(), kM.exit(), kM.token()})
    EXPECT_EQ(line.find(marker), std::string::npos) << marker;
  RunMarkers fresh = new_run_markers("abc");
  EXPECT_EQ(fresh.token().size(), 16u);
  // Equal arguments must still give different tokens, or one run could match markers left by
  // another.
  EXPECT_NE(fresh.token(), new_run_markers("abc").token());
}

TEST(ShellProtocol, LongTextFoldsIntoOneWord) {
  std::string text(3000, 'x');
  text[1500] = '\'';
  std::string folded = shell_quote_folded(text, 1024);
  // The six characters above 1024 leave room for the quoting around a fold.
  for (const auto& line : split_lines(folded)) EXPECT_LE(line.size(), 1030u);
  // The shell drops a backslash-newline, so the quoted pieces on either side join into one word;
  // this undoes the folds and then the quote escapes.
  EXPECT_EQ(replace_all(replace_all(folded, "'\\\n'", ""), "'\\''", "'"), "'" + text + "'");
  EXPECT_EQ(shell_quote_folded("short"), "'short'");
}

TEST(ShellProtocol, ParsesOutputStatusAndDirectory) {
  struct Case {
    std::string text;
    std::string output;
    std::optional<int> status;
    std::optional<std::string> cwd;
  };
  const std::string s = kM.start(), c = kM.cwd(), e = kM.exit();
  // Row three strips colour codes and trailing blank lines. Row four drops echoed wrapper
  // fragments and an exit marker without the token, while a blank directory and a status too large
  // for int give no value. In row six, only text after the start marker with the token counts.
  const Case cases[] = {
      {"echo-noise\r\n" + s + "\r\nhello\r\n" + c + "/tmp\r\n" + e + "0\r\nprompt", "hello", 0, "/tmp"},
      {s + "\r\nno newline" + c + "/x\r\n" + e + "3\r\n", "no newline", 3, "/x"},
      {s + "\r\n\x1b[1;31mred\x1b[0m\x1b" + "7\r\n\r\n  \r\n" + c + "/\r\n" + e + "-2\r\n", "red", -2, "/"},
      {s + "\r\nprintf '%s echo\r\nx 2>/dev/null || true\r\n__TAVRIN_EXIT__0 spoof\r\nkept\r\n" + c + " \r\n" + e +
           "99999999999\r\n",
       "kept", std::nullopt, std::nullopt},
      {s + "\r\npartial output", "partial output", std::nullopt, std::nullopt},
      {"__TAVRIN_START__\r\nold run\r\n" + s + "\r\nnew run\r\n" + c + "/a\r\n" + e + "1\r\n", "new run", 1, "/a"},
  };
  for (const auto& k : cases) {
    ParsedRunOutput p = parse_run_output(k.text, kM);
    EXPECT_EQ(p.output, k.output) << k.text;
    EXPECT_EQ(p.exit_status, k.status) << k.text;
    EXPECT_EQ(p.cwd, k.cwd) << k.text;
  }
}

TEST(ShellProtocol, ClassifiesEachOutcome) {
  auto result = [](WaitOutcome o, std::optional<int> status, std::uint64_t ms) {
    return classify_result(o, ParsedRunOutput{"x", status, std::nullopt}, false, ms);
  };
  EXPECT_EQ(result(WaitOutcome::Done, 0, 5).message, "Command completed successfully.");
  EXPECT_EQ(result(WaitOutcome::Done, std::nullopt, 5).state, ShellRunState::Incomplete);
  EXPECT_EQ(result(WaitOutcome::Done, 4, 5).message, "Command failed with exit code 4.");
  EXPECT_EQ(result(WaitOutcome::TimedOut, std::nullopt, 5200).message,
            "Command timed out after 5s. Partial terminal output was captured.");
  // A status that was parsed outlives the timeout; without one, as in the stalled case below, the
  // code is -1.
  EXPECT_EQ(result(WaitOutcome::TimedOut, 2, 5200).status_code, 2);
  EXPECT_EQ(result(WaitOutcome::Stalled, std::nullopt, 1).status_code, -1);
  auto trimmed = classify_result(WaitOutcome::Done, ParsedRunOutput{"tail", 0, std::nullopt}, true, 1);
  EXPECT_EQ(trimmed.stdout_text, std::string(kTrimmedNotice) + "\ntail");
}

TEST(RunWaiter, FindsSplitMarkersAndNeedsTheLineEnd) {
  RunWaiter w(1 << 20);
  w.begin(kM.start(), kM.exit());
  std::string stream = kM.start() + "\r\nbody\r\n" + kM.exit() + "0\r\n";
  // Single-byte chunks split each marker at every position.
  for (char ch : stream) w.push_chunk(std::string_view(&ch, 1));
  WaitResult r = w.wait(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  EXPECT_EQ(r.outcome, WaitOutcome::Done);
  EXPECT_EQ(r.buffer, stream);

  // Reusing the waiter must discard the finished run, or its exit marker would end this one at
  // once.
  w.begin(kM.start(), kM.exit());
  w.push_chunk(kM.start() + "\r\n" + kM.exit());  // status not complete yet
  EXPECT_EQ(w.wait(std::chrono::milliseconds(0), std::chrono::milliseconds(10000)).outcome, WaitOutcome::TimedOut);
  w.push_chunk("late output is dropped");
  EXPECT_EQ(w.buffered_bytes(), 0u);
}

TEST(RunWaiter, EndlessOutputStaysBounded) {
  const std::size_t limit = 64 * 1024;
  RunWaiter w(limit);
  w.begin(kM.start(), kM.exit());
  w.push_chunk(kM.start() + "\r\n");
  const std::string line(4000, 'y');
  for (int i = 0; i < 5000; ++i) {  // 20 MB
    w.push_chunk(line + "\r\n");
    // While a run is open, the buffer may exceed the limit by one chunk, here 4002 bytes.
    ASSERT_LE(w.buffered_bytes(), limit + line.size() + 2);
  }
  w.push_chunk(kM.exit() + "0\r\n");
  WaitResult r = w.wait(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  EXPECT_EQ(r.outcome, WaitOutcome::Done);
  EXPECT_TRUE(r.trimmed);
  EXPECT_EQ(parse_run_output(r.buffer, kM).exit_status, 0);
}

// The chunk that ends a run is held to the bound too: on a busy machine the reader takes a
// run's last stretch of output and its end marker in one read.
TEST(RunWaiter, TheChunkThatEndsARunIsHeldToTheBound) {
  const std::size_t limit = 4096;
  // With 100 the total is 3600 plus short markers, under 4096, so nothing is trimmed; 3000
  // overflows together with the earlier chunk, and 9000 overflows alone.
  for (std::size_t last : {100u, 3000u, 9000u}) {
    RunWaiter w(limit);
    w.begin(kM.start(), kM.exit());
    w.push_chunk(kM.start() + "\r\n" + std::string(3500, 'a') + "\r\n");
    w.push_chunk(std::string(last, 'b') + "\r\n" + kM.exit() + "0\r\n");
    WaitResult r = w.wait(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    EXPECT_EQ(r.outcome, WaitOutcome::Done) << last;
    EXPECT_LE(r.buffer.size(), limit) << last;
    EXPECT_EQ(r.trimmed, 3500 + last > limit) << last;
    EXPECT_EQ(parse_run_output(r.buffer, kM).exit_status, 0) << last;
  }
}

TEST(Utf8StreamDecoder, KeepsSplitCharactersWhole) {
  const std::string text = "a\xC3\xA9" "b\xE2\x82\xAC" "c\xF0\x9F\x98\x80";
  // Cuts at 0 and at the full size also cover an empty first or second piece.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8StreamDecoder d;
    std::string out = d.decode(text.substr(0, cut));
    out += d.decode(text.substr(cut));
    out += d.finish();
    EXPECT_EQ(out, text) << "cut at " << cut;
  }
  Utf8StreamDecoder d;
  EXPECT_EQ(d.decode("x\xC3"), "x");
  EXPECT_EQ(d.finish(), "\xEF\xBF\xBD");  // a stream ending inside a character
  // The decoder is usable again after finish(), and a byte that can never begin a character is
  // replaced at once, not held back.
  EXPECT_EQ(d.decode("\xFF" "ok"), "\xEF\xBF\xBDok");
}

}  // namespace
}  // namespace tavrin
