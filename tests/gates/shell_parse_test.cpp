#include "gates/shell_parse.h"

#include <gtest/gtest.h>

#include <random>

#include "gates/command_safety.h"

namespace tavrin {
namespace {

// The command words of a parse, one string per command ("|" between words).
std::vector<std::string> shapes(std::string_view text) {
  std::vector<std::string> out;
  for (const auto& c : parse_shell(text).commands) {
    std::string s;
    for (const auto& w : c.words) s += (s.empty() ? "" : "|") + w.text;
    out.push_back(s);
  }
  return out;
}

using Shapes = std::vector<std::string>;

TEST(ShellParse, SplitsAndRemovesQuotesAsTheShellDoes) {
  struct Case {
    const char* text;
    Shapes commands;
  };
  const Case cases[] = {
      {"a b;c&&d||e|f|&g&h\ni\r\nj", {"a|b", "c", "d", "e", "f", "g", "h", "i", "j"}},
      {"r''m \\-rf \"x y\" 'a\"b' $'\\t\\x41\\101\\u00e9'", {"rm|-rf|x y|a\"b|\tAA\u00e9"}},
      {"echo \"a\\\"b\\$c\\d\"", {"echo|a\"b$c\\d"}},
      {"x=1 y=$(p q) cmd 2>&1 >out <in arg", {"p|q", "cmd|arg"}},
      {"echo `a \\`b\\``", {"b", "a|`…`", "echo|`…`"}},
      {"{ a; } ( b ) $( c ) <( d )", {"{|a", "}", "b", "c", "d", "$(…)|<(…)"}},
      {"cat <<A <<'B'\n$(x)\nA\n$(y)\nB\nz", {"cat", "x", "z"}},
      {"ls # a comment; rm\nb#c", {"ls", "b#c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shapes(c.text), c.commands) << c.text;
}

TEST(ShellParse, MarksWordsWhoseValueIsUnknown) {
  auto p = parse_shell("A=1 $x \"${y}\" *.c {a,b} {} 'q*' `z` plain");
  ASSERT_TRUE(p.complete);
  const auto& c = p.commands.back();
  ASSERT_EQ(c.assignments.size(), 1u);
  ASSERT_EQ(c.words.size(), 8u);
  const bool expands[] = {true, true, false, false, false, false, true, false};
  const bool pattern[] = {false, false, true, true, false, false, false, false};
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(c.words[k].expands, expands[k]) << k;
    EXPECT_EQ(c.words[k].pattern, pattern[k]) << k;
  }
  EXPECT_FALSE(parse_shell("echo 'x").complete);
  EXPECT_FALSE(parse_shell("echo (").complete);
  EXPECT_FALSE(parse_shell(std::string(100, '(')).complete);
}

// Random bytes and random shell-ish texts: the parse ends, and a verdict that needs
// approval always says why.
TEST(ShellParse, RandomInputNeverBreaksTheCheck) {
  static const char* pieces[] = {"rm", " -rf ", "x", "'", "\"", "\\", "$(", ")", "(", "`", "${", "}", "{", ";",
                                 "&&", "|", "||", "\n", "\r", "<<", "EOF", "<<<", "<(", ">", "$'", "\\x72",
                                 "sudo ", "bash -c ", "eval ", "env ", "case ", " in ", " esac", ";;", "*",
                                 "$((", "))", "#", " ", "\t", "\xe3\x80\x80", "\xff", "~/", "$HOME",
                                 "com.tavrinstudio.tavrin", "secret-tool lookup "};
  SafetyContext ctx;
  ctx.own_folders = {"/home/u/.local/share/com.tavrinstudio.tavrin"};
  ctx.home = "/home/u";
  ctx.data_home = "/home/u/.local/share";
  std::mt19937 rng(20240601);
  for (int iter = 0; iter < 4000; ++iter) {
    std::string text;
    int len = static_cast<int>(rng() % 60);
    for (int k = 0; k < len; ++k) {
      if (iter % 2)
        text += static_cast<char>(rng() % 256);
      else
        text += pieces[rng() % std::size(pieces)];
    }
    auto r = check_command_safety(text, ctx);
    EXPECT_TRUE(r.is_safe);
    if (r.requires_hitl_approval) EXPECT_TRUE(r.danger_reason.has_value()) << text;
    if (r.requires_admin) EXPECT_TRUE(r.requires_hitl_approval) << text;
  }
}

// Long and deeply nested lines end (and say they could not be read where they nest too deep).
TEST(ShellParse, LongLinesAreReadInOnePass) {
  std::string many;
  for (int k = 0; k < 20000; ++k) many += "ls a; ";
  EXPECT_EQ(parse_shell(many).commands.size(), 20000u);
  std::string nested;
  for (int k = 0; k < 100000; ++k) nested += "$(";
  EXPECT_FALSE(parse_shell(nested).complete);
  const std::string unchecked = "Command could not be checked; review it before it runs.";
  EXPECT_EQ(check_command_safety(std::string(200000, '`'), {}).danger_reason, unchecked);
  std::string evals;
  for (int k = 0; k < 50000; ++k) evals += "eval ";
  EXPECT_EQ(check_command_safety(evals + "rm -rf x", {}).danger_reason, unchecked);
}

}  // namespace
}  // namespace tavrin
