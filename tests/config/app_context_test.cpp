/*
 * Checks that the built context carries the expected window, permission, updater, version and icon
 * values, and that its page can be served.
 */
#include "config/app_context.h"

#include <gtest/gtest.h>

#include "page/page_security.h"

namespace tavrin {
namespace {

TEST(AppContext, CarriesTheMainWindowPermissionsAndAssets) {
  AppContext ctx = build_app_context(embedded_asset_table(), default_window_icon());
  ASSERT_EQ(ctx.windows.size(), 1u);
  const auto& w = ctx.main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Tavrin");
  EXPECT_EQ(w.inner_size.width, 600u);
  EXPECT_EQ(w.min_inner_size.height, 400u);
  EXPECT_FALSE(w.visible);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.overlay_title_bar);
  EXPECT_EQ(ctx.permissions.window, "main");
  EXPECT_EQ(ctx.updater.endpoints.size(), 1u);
  EXPECT_EQ(ctx.version, "0.2.0-1");
  EXPECT_EQ(ctx.default_icon.width, 32u);
  // The window names its page `index.html`, but the table's keys begin with a slash, so the name
  // must pass through asset_key_for_path first.
  EXPECT_TRUE(asset_lookup(ctx.assets, asset_key_for_path(w.page)).has_value());
}

}  // namespace
}  // namespace tavrin
