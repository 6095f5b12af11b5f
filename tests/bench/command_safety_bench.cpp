// The command safety check on 200,000-character lines of three shapes (plain words, many
// short commands, nested quotes and substitutions) against the anchor of the same run: the
// split at "&", ";" and "|" into lower-cased words that the rules needed before the line
// was parsed. Each figure is the median of seven. Goals: every line answers within 100 ms,
// at most 25x the anchor.
#include <string>

#include "bench/bench_support.h"
#include "bench/safety_anchor.h"
#include "core/text_case.h"
#include "gates/command_safety.h"

using namespace tavrin;
using namespace tavrin::bench;

namespace {

std::string repeat_to(const std::string& unit, std::size_t size) {
  std::string s;
  while (s.size() < size) s += unit;
  s.resize(size);
  return s;
}

}  // namespace

int main() {
  Report report("command_safety_bench");
  const SafetyContext ctx = system_safety_context();
  const std::size_t kSize = 200'000;
  const std::pair<const char*, std::string> lines[] = {
      {"plain words", "echo " + repeat_to("alpha beta gamma delta ", kSize - 5)},
      {"many commands", repeat_to("ls -la src | grep x && echo ok; ", kSize)},
      {"quotes and substitutions", repeat_to("echo \"$(printf '%s' \"a b\")\" ${x:-y} `id` $'\\x41'; ", kSize)},
  };
  volatile std::size_t sink = 0;
  for (const auto& [name, line] : lines) {
    double anchor = median_ms(7, [&] { sink = sink + anchor_scan(line); });
    double check = median_ms(7, [&] { sink = sink + check_command_safety(line, ctx).requires_hitl_approval; });
    report.at_most(std::string(name) + ": check", check, 100);
    report.ratio(std::string(name) + ": check vs split", check, "split", anchor, 25);
  }
  return report.exit_code();
}
