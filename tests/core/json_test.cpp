#include "core/json.h"
#include "core/text.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(StrictJson, ParsesAndKeepsKeyOrder) {
  auto r = parse_json_strict(" {\"b\":1,\"a\":[true,null,\"x\\u00e9\\ud83d\\ude00\"],\"c\":-2.5e1} ");
  ASSERT_TRUE(r.ok()) << r.error().to_string();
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
    for (std::size_t pad = 0; pad < 10; ++pad) {
      std::string text = std::string(pad, 'a') + piece + std::string(9 - pad, 'z') + piece;
      EXPECT_EQ(json_quote(text), dump_compact(OJson(text))) << pad << " " << piece;
    }
  }
  // Bytes that are no UTF-8 become one U+FFFD per ill-formed sequence, as in lossy text.
  for (std::string bad : {"\xff", "a\xC3", "\xE2\x82(", "\xED\xA0\x80x", "\xC3\xA9\x80"}) {
    EXPECT_EQ(json_quote(bad), "\"" + utf8_lossy(bad) + "\"") << bad;
  }
}

}  // namespace
}  // namespace tavrin
