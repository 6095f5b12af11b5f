#include "core/text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u00a0\u3000 hi there\t\n\u2029"), "hi there");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trim("\u200bx"), "\u200bx");  // zero-width space is not white space
}

TEST(Text, TruncationCountsScalarValues) {
  EXPECT_EQ(truncate_chars("héllo wörld", 7), "héllo w");
  EXPECT_EQ(truncate_chars("😀😀😀", 2), "😀😀");
  EXPECT_EQ(last_chars("abc😀", 2), "c😀");
  EXPECT_EQ(char_count("日本語"), 3u);
  EXPECT_EQ(utf8_prefix_bytes("aé", 2), "a");
}

TEST(Text, LossyDecodingReplacesInvalidBytes) {
  EXPECT_EQ(utf8_lossy("a\xffz"), "a\uFFFDz");
  EXPECT_EQ(utf8_lossy("\xe6\x97"), "\uFFFD");  // a cut-off sequence is one replacement
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // a surrogate
  EXPECT_TRUE(is_valid_utf8("ok ✓"));
}

// The eight-byte steps over ASCII must not step over an ill-formed byte after them.
TEST(Text, ValidationSeesIllFormedBytesAfterAsciiRuns) {
  struct Case {
    std::string text;
    std::size_t valid;
  } cases[] = {
      {"", 0},
      {"plain ascii text, longer than a word", 36},
      {"0123456789abcdef\xC3\xA9 caf\xC3\xA9", 24},
      {"0123456789abcdef\xFFxyz", 16},
      {"0123456\xE2\x80\x94", 10},
      {"0123456\xE2\x80", 7},           // a sequence cut short
      {"\xC0\x80", 0},                  // overlong
      {"ok\xED\xA0\x80", 2},             // a surrogate
      {"\xF0\x9F\xA6\x99\xF4\x90\x80\x80", 4},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid == c.text.size()) << c.text;
    EXPECT_TRUE(is_valid_utf8(c.text.substr(0, c.valid))) << c.text;
  }
}

TEST(Text, SplitLinesDropsCarriageReturns) {
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(Text, SplitDotsKeepsEmptyParts) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split_dots("v1.payload.sig"), (Parts{"v1", "payload", "sig"}));
  EXPECT_EQ(split_dots("1..2."), (Parts{"1", "", "2", ""}));
  EXPECT_EQ(split_dots(".x"), (Parts{"", "x"}));
  EXPECT_EQ(split_dots(""), (Parts{""}));
}

}  // namespace
}  // namespace tavrin

#include "core/paths.h"

namespace tavrin {
namespace {

TEST(Paths, ContainmentComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* root;
    bool within;
    bool below;
  } cases[] = {
      {"/x/work", "/x/work", true, false},
      {"/x/work/a/b", "/x/work", true, true},
      {"/x/work/a", "/x/work/", true, true},
      {"/x/workshop/a", "/x/work", false, false},
      {"/x", "/x/work", false, false},
      {"/x/work/", "/x/work", true, false},
      {"/y/work/a", "/x/work", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_within(c.path, c.root), c.within) << c.path << " in " << c.root;
    EXPECT_EQ(path_below(c.path, c.root), c.below) << c.path << " below " << c.root;
  }
}

}  // namespace
}  // namespace tavrin
