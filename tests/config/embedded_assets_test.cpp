/*
 * Compares the asset table compiled into the program with the files of the web build on disk. The
 * tests take the fixed names from asset-names.json and the expected bytes from web/dist, so both
 * must match the build that filled the table. Lookup returns the original bytes, while listing
 * exposes the stored ones.
 */
#include "config/embedded_assets.h"

#include <gtest/gtest.h>

#include "page/page_security.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

// The key brings its own leading slash. An unreadable file yields a marker text, so the comparison
// fails with something legible.
std::string read_dist(const std::string& key) {
  return read_file(testing::source_dir() + "/web/dist" + key).value_or("<missing>");
}

// The one list of the fixed asset names, which the web build and CMake read.
OJson asset_names() {
  auto text = read_file(testing::source_dir() + "/web/asset-names.json");
  return text.ok() ? parse_json_strict(text.value()).value_or(OJson()) : OJson();
}

TEST(EmbeddedAssets, LookUpReturnsTheBuiltFiles) {
  const auto& t = embedded_asset_table();
  auto page = asset_lookup(t, "/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(*page, read_dist("/index.html"));
  EXPECT_NE(page->find("<title>Tavrin</title>"), std::string::npos);
  // Keys match exactly: the leading slash is required and case counts.
  EXPECT_FALSE(asset_lookup(t, "index.html").has_value());
  EXPECT_FALSE(asset_lookup(t, "/INDEX.html").has_value());
  EXPECT_EQ(asset_lookup(t, "/tavrin.svg"), read_dist("/tavrin.svg"));  // served though unreferenced
}

TEST(EmbeddedAssets, ListingGivesThePairsOfTheNameListInItsOrder) {
  auto list = asset_list(embedded_asset_table());
  std::vector<std::string> keys;
  for (auto& [k, v] : list) {
    keys.emplace_back(k);
    // The listed bytes are the stored form, so they are bounded and not compared. The 64 spare
    // bytes allow for a small file that compression makes longer.
    EXPECT_LT(v.size(), read_dist(std::string(k)).size() + 64);  // stored compressed
  }
  EXPECT_EQ(keys, asset_names()["table"].get<std::vector<std::string>>());
  EXPECT_EQ(keys.size(), 6u);
}

// The page's script loads the terminal widget's script on demand by its asset path: the
// table serves that path, as a script, and the widget is in it, not in the page's script.
TEST(EmbeddedAssets, TheTerminalWidgetIsAnAssetThePageScriptImportsByItsPath) {
  const auto& t = embedded_asset_table();
  std::string key = asset_names()["terminal"].get<std::string>();
  auto widget = asset_lookup(t, key);
  auto script = asset_lookup(t, asset_names()["script"].get<std::string>());
  ASSERT_TRUE(widget.has_value());
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(asset_content_type(key), "text/javascript; charset=utf-8");
  // The import must stand in the built script in exactly this spelling, double quotes included.
  EXPECT_NE(script->find("import(\"" + key + "\")"), std::string::npos);
  EXPECT_NE(widget->find("xterm"), std::string::npos);
  EXPECT_EQ(script->find("xterm"), std::string::npos);
}

TEST(EmbeddedAssets, ScriptHashIsTheSha256OfTheScript) {
  const auto& t = embedded_asset_table();
  auto script = asset_lookup(t, asset_names()["script"].get<std::string>());
  ASSERT_TRUE(script.has_value());
  std::string expected = csp_hash_source(*script);
  auto hashes = asset_page_hashes(t, "/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0], expected);
  // `sha256-` is 7 characters, the base64 of 32 bytes is 44, and the two single quotes make 53.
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
  // Alpha is the fourth byte of each pixel, hence the start at 3 and the step of 4.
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
