/*
 * Checks that the decoders accept only the one proper spelling of a value, and that encoding
 * follows the standard and the URL-safe alphabets.
 */
#include "core/encoding.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Encoding, StrictDecoders) {
  struct B64 {
    const char* text;
    const char* decoded;  // null: refused
  };
  // `YQ` is 011000 010000: eight bits make `a` and the four left over are zero. `YR` ends in
  // 010001, so its leftover bits are 0001 and it is refused.
  const B64 cases[] = {
      {"", ""},        {"YQ", "a"},     {"YWI", "ab"},   {"YWJj", "abc"}, {"_-8", "\xFF\xEF"},
      {"YQ==", nullptr}, {"YQ=", nullptr}, {"Y", nullptr}, {"YR", nullptr} /* stray low bits */,
      {"a+b/", nullptr}, {"YW J", nullptr},
  };
  for (const auto& c : cases) {
    auto d = base64url_decode(c.text);
    EXPECT_EQ(d.has_value(), c.decoded != nullptr) << c.text;
    if (d && c.decoded) {
      EXPECT_EQ(*d, c.decoded) << c.text;
    }
  }
  for (std::string s : {"", "a", "ab", "abc", "\xFF\xFE\xFD\xFC"}) EXPECT_EQ(*base64url_decode(base64url_encode(s)), s);
  EXPECT_EQ(hex_decode("0aFf"), std::string("\x0a\xff"));
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
}

// RFC 4648 section 10, and the two alphabets apart.
TEST(Encoding, StandardBase64PadsAndUrlSafeDoesNot) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [bytes, text] : vectors) EXPECT_EQ(base64_encode(bytes), text) << bytes;
  EXPECT_EQ(base64_encode("\xFB\xFF"), "+/8=");
  EXPECT_EQ(base64url_encode("\xFB\xFF"), "-_8");
  // The length is given because the text starts with a zero byte, which would otherwise end it at
  // once.
  EXPECT_EQ(hex_lower(std::string("\x00\x7f\xff", 3)), "007fff");
}

}  // namespace
}  // namespace tavrin
