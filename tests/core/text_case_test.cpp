#include "core/text_case.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tavrin {
namespace {

struct LowerCase {
  const char* in;
  const char* out;
};

const LowerCase kLowerCases[] = {
    {"Sudo APT-GET", "sudo apt-get"},
    {"\xC3\x84RGER \xC3\x89T\xC3\x89", "\xC3\xA4rger \xC3\xA9t\xC3\xA9"},    // ÄRGER ÉTÉ
    {"\xE2\x84\xAA", "k"},                                                    // Kelvin sign
    {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                  // İ: i + combining dot
    {"\xC7\x85", "\xC7\x86"},                                                 // ǅ (title case) -> ǆ
    {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},                                        // invalid byte replaced
    // The final sigma: after a cased letter and before none, ignorable characters skipped.
    {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ -> οδος
    {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // ΣΑ -> σα
    {"\xCE\xA3", "\xCF\x83"},                                                  // Σ alone -> σ
    {"\xCE\x91'\xCE\xA3", "\xCE\xB1'\xCF\x82"},                                // Α'Σ -> α'ς
    {"\xCE\x91\xCE\xA3'\xCE\x91", "\xCE\xB1\xCF\x83'\xCE\xB1"},                // ΑΣ'Α -> ασ'α
    {"\xCE\x91\xCE\xA3 \xCE\x92\xCE\xA3.", "\xCE\xB1\xCF\x82 \xCE\xB2\xCF\x82."},  // ΑΣ ΒΣ. -> ας βς.
    {"1\xCE\xA3", "1\xCF\x83"},                                                // a digit is not cased
};

// Every case, as the table gives it; true when all hold.
bool lower_cases_hold() {
  for (const auto& c : kLowerCases)
    if (unicode_lower(c.in) != c.out) return false;
  return true;
}

TEST(TextCase, FullLowerCasing) {
  for (const auto& c : kLowerCases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
  EXPECT_TRUE(is_ascii("plain text\n"));
  EXPECT_FALSE(is_ascii("caf\xC3\xA9"));
}

// No locale of the system takes part: a process that can load none (no locale files at
// all, not even C.UTF-8) lowers the same.
TEST(TextCase, NeedsNoSystemLocale) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("LOCPATH", "/nonexistent-locales", 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::_exit(lower_cases_hold() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tavrin
