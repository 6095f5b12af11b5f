#include "app_shell/placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrin {
namespace {

constexpr PhysicalSize kRetina{2880, 1800};
constexpr PhysicalSize kPanel{600, 920};
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();

TEST(Placement, RoundsHalfAwayFromZeroAndSaturates) {
  struct Case {
    double in;
    std::int32_t out;
  } cases[] = {{1139.5, 1140}, {-2.5, -3}, {2.4999, 2}, {-0.4, 0}, {std::nan(""), 0},
               {1e12, kI32Max}, {-1e12, kI32Min}, {2147483647.4, kI32Max}, {-2147483648.6, kI32Min}};
  for (const auto& c : cases) EXPECT_EQ(round_to_i32(c.in), c.out) << c.in;
}

TEST(Placement, AdditionSaturatesInsteadOfWrapping) {
  EXPECT_EQ(saturating_add(4294967295u, 16), 4294967295u);
  EXPECT_EQ(saturating_add(4294967290u, 5), 4294967295u);
  EXPECT_EQ(saturating_add(100, 44), 144u);
}

TEST(Placement, MenuBarInsetScalesWithTheMonitor) {
  EXPECT_EQ(menu_bar_inset_for(1.0), 28);
  EXPECT_EQ(menu_bar_inset_for(1.25), 35);
  EXPECT_EQ(menu_bar_inset_for(1.5), 42);
  EXPECT_EQ(menu_bar_inset_for(2.0), 56);
  EXPECT_EQ(menu_bar_inset_for(std::nullopt), 28);
}

TEST(Placement, DefaultPanelIsCentredAtTheInset) {
  auto p = default_panel_position(kRetina, kPanel, 56);
  EXPECT_EQ(p.x, 1140);
  EXPECT_EQ(p.y, 56);
  EXPECT_EQ(default_panel_position(kRetina, {601, 920}, 56).x, 1140);  // 1139.5 rounds up
  // Taller than the monitor: the top still sits at the inset.
  EXPECT_EQ(default_panel_position({1920, 800}, {600, 1200}, 28).y, 28);
  // Wider than the monitor: centred off the left edge.
  EXPECT_EQ(default_panel_position({500, 800}, {601, 420}, 28).x, -51);  // -50.5 rounds away
}

TEST(Placement, NearTrayClampsToTheEdgesAndTheInset) {
  struct Case {
    TrayAnchor anchor;
    PhysicalSize monitor, outer;
    PhysicalPosition expected;
  } cases[] = {
      {{2400, 0, 22, 22}, kRetina, kPanel, {2111, 56}},  // gap rule gives 26, below the inset
      {{2850, 0, 22, 22}, kRetina, kPanel, {2272, 56}},  // right edge: 2880 - 600 - 8
      {{100, 0, 22, 22}, kRetina, kPanel, {8, 56}},      // -189 raised to the left margin
      {{1000, 300, 22, 22}, kRetina, kPanel, {711, 326}},  // below the anchor by 4
      {{10, 0, 22, 22}, {590, 800}, kPanel, {-18, 56}},  // wider than monitor - 16: right bound wins
      {{1000.25, 0.5, 21, 22}, kRetina, {601, 920}, {710, 56}},  // 710.25 rounds to 710
  };
  for (const auto& c : cases) {
    auto p = near_tray_position(c.anchor, c.monitor, c.outer, 56);
    EXPECT_EQ(p.x, c.expected.x) << c.anchor.x;
    EXPECT_EQ(p.y, c.expected.y) << c.anchor.x;
  }
}

TEST(Placement, FittedSizeClampsAndNeverShrinksUnlessForced) {
  struct Case {
    std::uint32_t w, h;
    bool force;
    std::optional<PhysicalSize> outer;
    PhysicalSize expected;
  } cases[] = {
      {0, 0, true, std::nullopt, {520, 420}},
      {4294967295u, 100, true, std::nullopt, {1600, 420}},  // saturates, then clamps
      {4294967295u, 4294967295u, true, std::nullopt, {1600, 1200}},
      {700, 600, true, PhysicalSize{1500, 1100}, {716, 644}},   // forced: outer ignored
      {700, 600, false, PhysicalSize{1500, 1100}, {1500, 1100}},  // kept larger
      {700, 600, false, PhysicalSize{2000, 1300}, {2000, 1300}},  // may exceed the limits
      {700, 600, false, PhysicalSize{600, 500}, {716, 644}},
      {700, 600, false, std::nullopt, {716, 644}},  // failed read: content size
  };
  for (const auto& c : cases) {
    auto s = fitted_size(c.w, c.h, c.force, c.outer);
    EXPECT_EQ(s.width, c.expected.width) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.expected.height) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace tavrin
