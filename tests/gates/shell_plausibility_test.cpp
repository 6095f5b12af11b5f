#include "gates/shell_plausibility.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

struct Case {
  std::string text;
  bool accepted;
};

TEST(ShellPlausibility, AcceptsCommandsAndRefusesProse) {
  const Case cases[] = {
      {"", false},
      {" \t\n\u3000", false},
      {"ls -la", true},
      {"git status", true},
      {"./build.sh --release", true},
      {"~/bin/tool x", true},
      {"brew install wget", true},
      {"command -v brew", true},
      {"  ls -la\n", true},  // trimmed first
      // phrase list, any letter case, plain substrings
      {"Please list my folders", false},
      {"Could you check the disk", false},
      {"Make sure git is installed", false},
      {"MAKE SURE", false},
      {"echo __tavrin_x", false},
      {"echo __TAVRIN_START__", false},
      {"cat country.txt", true},
      {"echo sentry tools", false},
      {"ma\u212Ae sure", false},  // the Kelvin sign lower-cases to k
      // two-word rule
      {"find out the size", false},
      {"Help me", false},
      {"find . -name x", true},
      {"make install", true},
      {"check", true},
      // prose rule
      {"echo hello world", true},
      {"echo hello world again", false},
      {"echo hello world again > a.txt", true},
      {"echo hello-world again and again", true},
      {"echo\u00a0hello\u2003world\u3000again", false},  // Unicode white space splits tokens
      // first-token rule
      {"FOO=bar make", false},
      {"(cd src)", false},
      {"café --version", false},
      {"\"ls\"", false},
      {"$HOME/bin/x", true},
      {"user@host", true},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_shell_command(c.text), c.accepted) << "«" << c.text << "»";
}

TEST(ShellPlausibility, LengthLimitsCountBytes) {
  std::string at_limit = "ls " + std::string(1997, 'a');
  ASSERT_EQ(at_limit.size(), 2000u);
  EXPECT_TRUE(looks_like_shell_command(at_limit));
  EXPECT_FALSE(looks_like_shell_command(at_limit + "a"));
  // Surrounding white space does not count toward the limit.
  EXPECT_TRUE(looks_like_shell_command("   " + at_limit + "\n\n"));

  std::string token128(128, 'x');
  EXPECT_TRUE(looks_like_shell_command(token128 + " arg"));
  EXPECT_FALSE(looks_like_shell_command(token128 + "x arg"));
}

TEST(ShellPlausibility, ValidateTrimsThenChecks) {
  EXPECT_TRUE(validate_shell_command("\u2028 git status \u2029"));
  EXPECT_FALSE(validate_shell_command("   "));
  EXPECT_FALSE(validate_shell_command(" please run ls "));
}

}  // namespace
}  // namespace tavrin
