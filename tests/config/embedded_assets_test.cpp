#include "config/embedded_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <sstream>

#include "support/test_paths.h"

namespace tavrin {
namespace {

std::string read_dist(const std::string& key) {
  std::ifstream in(std::string(TAVRIN_SOURCE_DIR) + "/web/dist" + key, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(EmbeddedAssets, LookUpReturnsTheBuiltFiles) {
  const auto& t = embedded_asset_table();
  auto page = asset_lookup(t, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, read_dist("/index.html"));
  EXPECT_NE(page->find("<title>Tavrin</title>"), std::string::npos);
  EXPECT_FALSE(asset_lookup(t, "index.html").has_value());
  EXPECT_FALSE(asset_lookup(t, "/INDEX.html").has_value());
  EXPECT_EQ(asset_lookup(t, "/tavrin.svg"), read_dist("/tavrin.svg"));  // served though unreferenced
}

TEST(EmbeddedAssets, ListingGivesFivePairsInTableOrder) {
  auto list = asset_list(embedded_asset_table());
  std::vector<std::string> keys;
  for (auto& [k, v] : list) {
    keys.emplace_back(k);
    EXPECT_LT(v.size(), read_dist(std::string(k)).size() + 64);  // stored compressed
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/index-CSIEPzOn.css", "/index.html", "/tavrin.svg",
                                            "/assets/index-DH3Wug7_.js", "/vite.svg"}));
}

TEST(EmbeddedAssets, ScriptHashIsTheSha256OfTheScript) {
  const auto& t = embedded_asset_table();
  auto script = asset_lookup(t, "/assets/index-DH3Wug7_.js");
  ASSERT_TRUE(script.has_value());
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script->data()), script->size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  std::string expected = "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
  auto hashes = asset_page_hashes(t, "/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], expected);
  EXPECT_EQ(hashes[0].size(), 53u);
  EXPECT_EQ(asset_page_hashes(t, "/anything"), hashes);
}

TEST(EmbeddedAssets, DefaultIconIs32SquareRgbaWithTransparentCorner) {
  RgbaIcon icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  EXPECT_EQ(icon.rgba[3], 0);  // top-left alpha
  std::size_t transparent = 0;
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) transparent += icon.rgba[i] == 0;
  EXPECT_GT(transparent, 200u);
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);  // the centre is opaque
}

TEST(EmbeddedAssets, ContentTypes) {
  EXPECT_EQ(asset_content_type("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(asset_content_type("/assets/index-DH3Wug7_.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(asset_content_type("/vite.svg"), "image/svg+xml");
}

}  // namespace
}  // namespace tavrin
