// The command safety check under a minute of random input (TAVRIN_FUZZ_SECONDS changes the
// length): random bytes and random shell-ish texts of up to 4,000 characters, then random
// texts of 200,000 characters. Every verdict is checked as it comes (approval always with a
// reason, administrator rights only with approval); a single check still running after ten
// seconds ends the program with its line, as a hang. The figures: the slowest line of each
// kind against the anchor of the same run, the split at "&", ";" and "|" into lower-cased
// words of that very line. Goals: no wrong verdict, every line of up to 4,000 characters
// within 20 ms, every 200,000-character line within 250 ms (well under a second).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "bench/safety_anchor.h"
#include "core/text_case.h"
#include "gates/command_safety.h"

using namespace tavrin;
using namespace tavrin::bench;

namespace {

const char* const kPieces[] = {"rm",
                               " -rf ",
                               "x",
                               "'",
                               "\"",
                               "\\",
                               "$(",
                               ")",
                               "(",
                               "`",
                               "${",
                               "}",
                               "{",
                               ";",
                               "&&",
                               "|",
                               "||",
                               "\n",
                               "\r",
                               "<<",
                               "EOF",
                               "<<<",
                               "<(",
                               ">",
                               "$'",
                               "\\x72",
                               "sudo ",
                               "bash -c ",
                               "eval ",
                               "env ",
                               "case ",
                               " in ",
                               " esac",
                               ";;",
                               "*",
                               "$((",
                               "))",
                               "#",
                               " ",
                               "\t",
                               "\xe3\x80\x80",
                               "\xff",
                               "~/",
                               "$HOME",
                               "xargs ",
                               "com.tavrinstudio.tavrin",
                               "secret-tool lookup ",
                               "<<-",
                               "'EOF'",
                               "if ",
                               "then ",
                               "fi",
                               "do ",
                               "done",
                               "[[",
                               "]]",
                               "=",
                               "$",
                               "?",
                               "[",
                               "]",
                               "!",
                               "&",
                               "|&",
                               "source "};

std::string random_text(std::mt19937_64& rng, std::size_t size, bool bytes) {
  std::string text;
  while (text.size() < size) {
    if (bytes)
      text += static_cast<char>(rng() % 256);
    else
      text += kPieces[rng() % std::size(kPieces)];
  }
  text.resize(size);
  return text;
}

struct Slowest {
  double ms = 0;
  std::string line;
};

}  // namespace

int main() {
  Report report("command_safety_fuzz_bench");
  const char* env = std::getenv("TAVRIN_FUZZ_SECONDS");
  const double seconds = env ? std::atof(env) : 60.0;
  const SafetyContext ctx = system_safety_context();
  std::mt19937_64 rng(std::random_device{}());

  // The watchdog: the start of the check now running, and the line it reads.
  std::atomic<long long> started_ns{0};
  std::atomic<bool> done{false};
  std::atomic<std::size_t> current_size{0};
  std::thread watchdog([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      long long s = started_ns.load();
      if (s && std::chrono::steady_clock::now().time_since_epoch().count() - s > 10'000'000'000LL) {
        std::printf("  HANG: a check ran for more than 10 s on a line of %zu characters\n", current_size.load());
        std::fflush(stdout);
        std::_Exit(2);
      }
    }
  });

  std::size_t lines = 0, wrong = 0;
  Slowest short_lines, long_lines;
  auto check = [&](const std::string& text, Slowest& slowest) {
    current_size = text.size();
    auto t = Clock::now();
    started_ns = t.time_since_epoch().count();
    auto r = check_command_safety(text, ctx);
    double ms = ms_since(t);
    started_ns = 0;
    ++lines;
    bool ok =
        r.is_safe && (!r.requires_hitl_approval || r.danger_reason) && (!r.requires_admin || r.requires_hitl_approval);
    if (!ok && ++wrong <= 3) report.note("wrong verdict for a line of " + std::to_string(text.size()) + " characters");
    if (ms > slowest.ms) slowest = {ms, text};
  };

  // Nine tenths of the time on short lines, the rest on long ones.
  const auto end_short = Clock::now() + std::chrono::duration<double>(seconds * 0.9);
  const auto end_long = Clock::now() + std::chrono::duration<double>(seconds);
  for (std::size_t k = 0; Clock::now() < end_short; ++k) check(random_text(rng, rng() % 4000, k % 2), short_lines);
  std::size_t long_count = 0;
  for (; long_count < 4 || Clock::now() < end_long; ++long_count)
    check(random_text(rng, 200'000, long_count % 2), long_lines);
  done = true;
  watchdog.join();

  report.note(std::to_string(lines) + " lines in " + std::to_string(static_cast<int>(seconds)) + " s, " +
              std::to_string(long_count) + " of them 200,000 characters long");
  report.at_most("wrong verdicts", static_cast<double>(wrong), 0, "");
  for (auto* s : {&short_lines, &long_lines}) {
    const bool is_long = s == &long_lines;
    double anchor = median_ms(3, [&] { (void)anchor_scan(s->line); });
    double again = median_ms(3, [&] { (void)check_command_safety(s->line, ctx); });
    report.at_most(
        std::string(is_long ? "slowest 200,000-character line" : "slowest line up to 4,000 characters"), s->ms,
        is_long ? 250 : 20, "ms",
        "again " + std::to_string(again).substr(0, 6) + " ms, split " + std::to_string(anchor).substr(0, 6) + " ms");
  }
  return report.exit_code();
}
