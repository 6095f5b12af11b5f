/*
 * Checks the strict JSON parser and the two ways of writing JSON, dump_compact and json_quote,
 * against each other. The parser tests fix key order, number kinds and the exact error texts with
 * their positions. The writer tests hold json_quote to the output of dump_compact, and hold both
 * to ICU's conversion for ill-formed UTF-8. Well-formed text must pass unchanged, and broken bytes
 * must become U+FFFD in the same number everywhere.
 */
#include "core/json.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>

#include "core/text.h"

namespace tavrin {
namespace {

TEST(StrictJson, ParsesAndKeepsKeyOrder) {
  auto r = parse_json_strict(" {\"b\":1,\"a\":[true,null,\"x\\u00e9\\ud83d\\ude00\"],\"c\":-2.5e1} ");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
  // Escapes are resolved and written back as raw UTF-8, with the surrogate pair joined into one
  // character. -2.5e1 was read as floating point, so it comes back as -25.0 and not as -25.
  EXPECT_EQ(dump_compact(r.value()), "{\"b\":1,\"a\":[true,null,\"xé😀\"],\"c\":-25.0}");
  EXPECT_EQ(dump_compact(to_sorted(r.value())), "{\"a\":[true,null,\"xé😀\"],\"b\":1,\"c\":-25.0}");
}

TEST(StrictJson, RefusesWithLineAndColumn) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\n  \"id\": 1,\n  \"id\": 2\n}", "duplicate key `id` at line 3 column 6"},
      {"{\"a\":1} x", "trailing characters at line 1 column 9"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"01", "invalid number at line 1 column 2"},
      {"{\"k\":\"\\ud800\"}", "lone leading surrogate in hex escape at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto r = parse_json_strict(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().to_string(), c.error) << c.text;
  }
}

TEST(StrictJson, DuplicatesInNestedObjectsOnlyCountPerObject) {
  EXPECT_TRUE(parse_json_strict(R"({"a":{"x":1},"b":{"x":2}})").ok());
  EXPECT_FALSE(parse_json_strict(R"({"a":{"x":1,"x":2}})").ok());
}

TEST(StrictJson, IntegersKeepTheirKind) {
  // The first two are the largest unsigned and the smallest signed 64-bit values. Either would
  // lose digits if it were read as floating point.
  auto r = parse_json_strict("[18446744073709551615,-9223372036854775808,1.5,2]");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value()[0].is_number_unsigned());
  EXPECT_TRUE(r.value()[1].is_number_integer());
  EXPECT_TRUE(r.value()[2].is_number_float());
  EXPECT_EQ(describe_json_value(r.value()[2]), "floating point `1.5`");
  EXPECT_EQ(describe_json_value(OJson("5")), "string \"5\"");
}

TEST(JsonDump, PrettyHasTwoSpacesAndNoTrailingNewline) {
  OJson j = OJson::object();
  j["a"] = 1;
  j["b"] = OJson::array({"x"});
  EXPECT_EQ(dump_pretty(j), "{\n  \"a\": 1,\n  \"b\": [\n    \"x\"\n  ]\n}");
}

// The string writer's eight-byte steps must not change what the dumps write, wherever an
// escape or a multi-byte character falls.
TEST(JsonDump, StringWriterWritesWhatTheDumpsWrite) {
  const std::string pieces[] = {"plain", "\"", "\\", "\n", "\r\t\b\f", std::string(1, '\0'), "\x1f", "\x7f",
                                "/", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\xA6\x99", "\x1b[31m"};
  for (const auto& piece : pieces) {
    // The padding moves the first piece across the eight-byte boundary: with 7 letters before it,
    // the two bytes of `é` fall at offsets 7 and 8, one in each step. The second piece ends the
    // text, where fewer than eight bytes may remain.
    for (std::size_t pad = 0; pad < 10; ++pad) {
      std::string text = std::string(pad, 'a') + piece + std::string(9 - pad, 'z') + piece;
      EXPECT_EQ(json_quote(text), dump_compact(OJson(text))) << pad << " " << piece;
    }
  }
}

// ICU's own conversion with U+FFFD substitution, back to UTF-8: the rule both writers keep.
std::string icu_lossy(const std::string& bytes) {
  UErrorCode err = U_ZERO_ERROR;
  std::int32_t len16 = 0;
  // A UTF-8 text never needs more UTF-16 units than it has bytes, so this size is enough, with one
  // unit to spare for the terminator.
  std::u16string utf16(bytes.size() + 1, u'\0');
  u_strFromUTF8WithSub(utf16.data(), static_cast<std::int32_t>(utf16.size()), &len16, bytes.data(),
                       static_cast<std::int32_t>(bytes.size()), 0xFFFD, nullptr, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  // One UTF-16 unit takes at most three bytes in UTF-8.
  std::string out(bytes.size() * 3 + 1, '\0');
  std::int32_t len8 = 0;
  // ICU calls do nothing when handed a code that already holds a failure, so the code is cleared
  // before the second call.
  err = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &len8, utf16.data(), len16, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  out.resize(static_cast<std::size_t>(len8));
  return out;
}

// Both JSON writers (the dumps and the string writer) and lossy text replace ill-formed
// UTF-8 alike: one U+FFFD per maximal ill-formed subsequence, as ICU and WHATWG do.
TEST(JsonDump, BothWritersReplaceIllFormedUtf8AsIcuDoes) {
  const std::string R = "\xEF\xBF\xBD";
  const struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"\xE0\x80\x80", R + R + R},                  // overlong: no valid prefix at all
      {"\xF0\x9F\x98", R},                         // a four-byte character cut short
      {"\xF0\x9F\x98" "x", R + "x"},
      {"\xF0\x9F\xA6\xF0\x9F\xA6\x99", R + "\xF0\x9F\xA6\x99"},
      {"\xED\xA0\x80" "x", R + R + R + "x"},            // a surrogate
      {"\xC0\xAF", R + R},                          // never a lead byte
      {"\xF4\x90\x80\x80", R + R + R + R},              // past U+10FFFF
      {"\xF5\x80", R + R},
      {"\xFF\xFE", R + R},
      {"\x80\xBF", R + R},                          // continuation bytes alone
      {"a\xC3", "a" + R},
      {"\xE2\x82(", R + "("},
      {"\xE2\x82\xC3\xA9", R + "\xC3\xA9"},
      {"\xC3\xA9\x80", "\xC3\xA9" + R},
      {"0123456789\xE0\x80\x80", "0123456789" + R + R + R},  // after an eight-byte step
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icu_lossy(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(utf8_lossy(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(json_quote(c.bytes), "\"" + c.text + "\"") << c.bytes;
    EXPECT_EQ(dump_compact(OJson(c.bytes)), "\"" + c.text + "\"") << c.bytes;
  }
  // Random texts drawn mostly from the bytes that matter: lead and continuation bytes.
  std::mt19937 rng(26);
  // The values sit at the edges of the ranges UTF-8 allows: after E0 the second byte must be at
  // least A0, after ED at most 9F, after F0 at least 90 and after F4 at most 8F.
  const unsigned char alphabet[] = {'a', '"', 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2,
                                    0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int n = 0; n < 3000; ++n) {
    // Lengths run from 1 to 12, so some texts are shorter than one eight-byte step and some run
    // past it.
    std::string bytes(1 + rng() % 12, 'a');
    for (auto& b : bytes) b = static_cast<char>(alphabet[rng() % sizeof alphabet]);
    const std::string expected = icu_lossy(bytes);
    ASSERT_EQ(utf8_lossy(bytes), expected) << ::testing::PrintToString(bytes);
    ASSERT_EQ(json_quote(bytes), dump_compact(OJson(bytes))) << ::testing::PrintToString(bytes);
    // What comes back is the repaired text, not the original bytes, because the replacement
    // happened while quoting.
    ASSERT_EQ(parse_json_strict(json_quote(bytes)).value().get<std::string>(), expected)
        << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace tavrin
