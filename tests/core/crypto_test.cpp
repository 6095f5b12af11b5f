/*
 * Checks the digests against published vectors, the random source for length and variety, and the
 * comparison for equal, differing and longer input.
 */
#include "core/crypto.h"
#include "core/encoding.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Crypto, KnownDigests) {
  EXPECT_EQ(hex_lower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231, test case 2.
  EXPECT_EQ(hex_lower(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(random_bytes(16)->size(), 16u);
  // Two draws of 128 bits could be equal by chance, but too rarely to matter.
  EXPECT_NE(*random_bytes(16), *random_bytes(16));
}

TEST(Crypto, ConstantTimeEqual) {
  EXPECT_TRUE(constant_time_equal("same", "same"));
  EXPECT_FALSE(constant_time_equal("same", "sane"));
  EXPECT_FALSE(constant_time_equal("same", "same!"));
}

}  // namespace
}  // namespace tavrin
