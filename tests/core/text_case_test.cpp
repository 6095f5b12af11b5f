#include "core/text_case.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(TextCase, FullLowerCasing) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Sudo APT-GET", "sudo apt-get"},
      {"\xC3\x84RGER \xC3\x89T\xC3\x89", "\xC3\xA4rger \xC3\xA9t\xC3\xA9"},   // ÄRGER ÉTÉ
      {"\xE2\x84\xAA", "k"},                                                   // Kelvin sign
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},                                 // İ: i + combining dot
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"}, // ΟΔΟΣ: final sigma
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                 // ΣΑ: sigma not final
      {"a\xFF" "B", "a\xEF\xBF\xBD" "b"},                                       // invalid byte replaced
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.in), c.out) << c.in;
  EXPECT_TRUE(is_ascii("plain text\n"));
  EXPECT_FALSE(is_ascii("caf\xC3\xA9"));
}

}  // namespace
}  // namespace tavrin
