/*
 * Checks that a package file passes only with an intact minisign signature from the expected key.
 * The fixture makes two key pairs and a package of a little over 200,000 bytes for each test. Its
 * verify() parses the signature, then the key, then checks the file, and hands back the first
 * error. Cases that need a mismatch the minisign tool would not produce alter the parsed structs
 * and call the file check directly.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "update_fixture.h"

namespace tavrin {
namespace {

using testing::MinisignKey;
using testing::TempDir;

class MinisignTest : public ::testing::Test {
 protected:
  TempDir tmp;
  // Members are initialised in declaration order, so `tmp` must stay above the keys and the path
  // built from it.
  MinisignKey key{tmp.path() / "key"};
  MinisignKey other{tmp.path() / "other"};
  fs::path file = tmp.path() / "package.tar.gz";
  void SetUp() override { testing::spit(file, std::string(200000, 'x') + "release bytes"); }

  Status verify(const std::string& signature, const std::string& public_key) {
    auto sig = parse_minisign_signature(signature);
    if (!sig.ok()) return Err{sig.error()};
    auto pk = parse_minisign_public_key(public_key);
    if (!pk.ok()) return Err{pk.error()};
    return verify_minisign_file(file, *sig, *pk);
  }
};

TEST_F(MinisignTest, ThePublicKeySettingIsTheBase64OfTheTwoLineKeyFile) {
  std::string pk = key.public_key();
  EXPECT_EQ(pk.size(), 152u);
  auto parsed = parse_minisign_public_key(pk);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  // The key id minisign printed in the comment line (without leading zeros) is the one
  // read from the key line.
  std::string file_text = *base64_decode(pk);
  std::string id = minisign_key_id_text(parsed->key_id);
  EXPECT_EQ(id.size(), 16u);
  // Capping the count at size - 1 leaves one digit even for an id of all zeros, where the search
  // returns npos.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  EXPECT_NE(file_text.find("minisign public key " + id + "\n"), std::string::npos) << file_text;
}

TEST_F(MinisignTest, VerifiesPrehashedAndLegacySignatures) {
  EXPECT_TRUE(verify(key.sign(file), key.public_key()).ok());
  auto legacy = key.sign(file, /*legacy=*/true);
  EXPECT_FALSE(parse_minisign_signature(legacy)->prehashed);
  EXPECT_TRUE(verify(legacy, key.public_key()).ok());
}

TEST_F(MinisignTest, RefusesAnotherKeyAChangedFileAndAChangedTrustedComment) {
  auto signature = key.sign(file);
  auto by_other = verify(other.sign(file), key.public_key());
  ASSERT_FALSE(by_other.ok());
  EXPECT_NE(by_other.error().find("the package was signed by another key"), std::string::npos);

  for (bool legacy : {false, true}) {
    auto sig = key.sign(file, legacy);
    std::string bytes = testing::slurp(file);
    // Flipping the lowest bit turns 'x' into 'y'. The same XOR below restores the file, which must
    // match `signature` again for the later checks.
    bytes[1000] ^= 1;
    testing::spit(file, bytes);
    auto flipped = verify(sig, key.public_key());
    ASSERT_FALSE(flipped.ok());
    EXPECT_EQ(flipped.error(), "the package does not match its signature (it was altered or damaged)");
    bytes[1000] ^= 1;
    testing::spit(file, bytes);
  }

  // The same key id with another key (a forged key line) fails the signature itself.
  auto forged_key = parse_minisign_public_key(key.public_key()).take();
  forged_key.key = parse_minisign_public_key(other.public_key())->key;
  EXPECT_FALSE(verify_minisign_file(file, parse_minisign_signature(signature).take(), forged_key).ok());

  // Editing the trusted comment breaks the global signature.
  auto sig = parse_minisign_signature(signature).take();
  sig.trusted_comment += " (edited)";
  auto edited = verify_minisign_file(file, sig, parse_minisign_public_key(key.public_key()).take());
  ASSERT_FALSE(edited.ok());
  EXPECT_EQ(edited.error(), "the package signature's trusted comment was altered");
}

TEST_F(MinisignTest, RefusesTextsThatAreNoKeyOrSignature) {
  EXPECT_NE(parse_minisign_public_key("").error().find("no update public key"), std::string::npos);
  for (const char* bad : {"not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK", "YWJj"})
    EXPECT_FALSE(parse_minisign_public_key(bad).ok()) << bad;
  EXPECT_FALSE(parse_minisign_signature(key.public_key()).ok());
  EXPECT_FALSE(parse_minisign_signature("").ok());
}

}  // namespace
}  // namespace tavrin
