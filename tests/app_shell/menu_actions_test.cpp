/*
 * Checks that menu ids, tray events, the global shortcut and a second launch lead to the right
 * window action. Each test feeds handlers through the fixture's doors(), which tie the shell to
 * the window, tray and lifecycle state. Tray events leave an anchor in the tray state, and later
 * actions may place the panel under it. Results are read from the window snapshot, the recorded
 * mode and the list of events. Expected positions are in pixels on the fixture's 2880-wide
 * monitor.
 */
#include "app_shell/menu_actions.h"

#include <gtest/gtest.h>

#include "app_shell/app_shell_fixture.h"
#include "app_shell/lifecycle.h"
#include "app_shell/menu_shell.h"
#include "app_shell/window_manager.h"

namespace tavrin {
namespace {

using testing::AppShellFixture;

// A new fixture starts hidden with "panel" as its record, so rows with false and "panel" mean that
// nothing moved. Ids must match exactly: "Show", "quit " and the empty id do nothing. The order of
// events counts too: for settings the window is shown before menu-open-settings goes out.
TEST(MenuActions, EachIdRunsItsActionOnce) {
  struct Case {
    const char* id;
    bool shown;               // the window ends up visible
    const char* mode;         // the record afterwards
    std::vector<std::string> events;
  } cases[] = {
      {"show", true, "panel", {"window-mode-changed", "window-fit-requested"}},
      {"show_overlay", true, "panel", {"window-mode-changed", "window-fit-requested"}},
      {"mode_panel", true, "panel", {"window-mode-changed", "window-fit-requested"}},
      {"mode_floating", true, "floating", {"window-mode-changed", "window-fit-requested"}},
      {"mode_windowed", true, "windowed", {"window-mode-changed", "window-fit-requested"}},
      {"mode_fullscreen", true, "fullscreen", {"window-mode-changed", "window-fit-requested"}},
      {"toggle_overlay", true, "panel", {"window-mode-changed", "window-fit-requested"}},
      {"settings", true, "panel", {"window-mode-changed", "window-fit-requested", "menu-open-settings"}},
      {"open_settings", true, "panel", {"window-mode-changed", "window-fit-requested", "menu-open-settings"}},
      {"new_chat", false, "panel", {"menu-new-chat"}},
      {"open_knowledge", false, "panel", {"menu-open-knowledge"}},
      {"about", false, "panel", {"menu-show-about"}},
      {"cycle_theme", false, "panel", {"menu-cycle-theme"}},
      {"hide_to_tray", false, "panel", {}},
      {"visit_website", false, "panel", {}},
      {"Show", false, "panel", {}},
      {"quit ", false, "panel", {}},
      {"", false, "panel", {}},
  };
  for (const auto& c : cases) {
    AppShellFixture f;
    handle_menu_action(f.doors(), c.id);
    EXPECT_EQ(f.app_shell.window_snapshot().visible, c.shown) << c.id;
    EXPECT_EQ(get_window_mode(f.state.window), c.mode) << c.id;
    EXPECT_EQ(f.app_shell.event_names(), c.events) << c.id;
    // No id in the table may end the app, in particular not "quit " with its trailing space.
    EXPECT_FALSE(f.app_shell.exit_code().has_value()) << c.id;
  }
}

TEST(MenuActions, AnchorIsUsedOnlyWhereTheActionTakesIt) {
  AppShellFixture f;
  // The anchor's middle is 2400 + 22 / 2 = 2411, well to the right of the monitor's centre at
  // 1440, so a centred window and an anchored one cannot be confused.
  store_tray_anchor(f.state.tray, TrayAnchor{2400, 0, 22, 22});
  handle_menu_action(f.doors(), "mode_floating");
  // The floating window ends 8 pixels before the right edge, at x = 1589.
  EXPECT_EQ(f.app_shell.window_snapshot().position.x, 2880 - 1283 - 8);
  handle_menu_action(f.doors(), "mode_windowed");
  // Windowed mode ignores the anchor and centres: 1597 / 2 is 798 in whole numbers.
  EXPECT_EQ(f.app_shell.window_snapshot().position.x, (2880 - 1283) / 2);
  handle_menu_action(f.doors(), "settings");  // switches a windowed window to the panel
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
  // The panel is 600 pixels wide and centred under the anchor: 2411 - 300 = 2111. Its right edge
  // at 2711 still fits on the monitor.
  EXPECT_EQ(f.app_shell.window_snapshot().position.x, 2111);
  EXPECT_EQ(f.app_shell.event_names().back(), "menu-open-settings");
}

// The toggle looks at whether the window is visible, not at its mode: it hides a windowed window,
// and the next one opens the panel.
TEST(MenuActions, ToggleVisibilityHidesThenShowsThePanel) {
  AppShellFixture f;
  handle_menu_action(f.doors(), "mode_windowed");
  handle_menu_action(f.doors(), "toggle_overlay");
  EXPECT_FALSE(f.app_shell.window_snapshot().visible);
  handle_menu_action(f.doors(), "toggle_overlay");
  EXPECT_TRUE(f.app_shell.window_snapshot().visible);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
}

TEST(MenuActions, WebsiteItemsOpenTheMakersSiteAndQuitExitsWithZero) {
  AppShellFixture f;
  handle_menu_action(f.doors(), "visit_website");
  handle_menu_action(f.doors(), "visit_website_help");
  // Two equal entries show that each of the two ids opened the site once.
  EXPECT_EQ(f.app_shell.opened_urls(),
            (std::vector<std::string>{std::string(kMakerWebsite), std::string(kMakerWebsite)}));
  handle_menu_action(f.doors(), "quit");
  EXPECT_TRUE(is_quitting(f.state.lifecycle));
  EXPECT_EQ(f.app_shell.exit_code(), 0);
}

// The boolean in each event is true for a release. The rows differ from the first in kind, button
// or that flag, so each of the three is shown to matter.
TEST(TrayEvents, EveryEventStoresTheAnchorButOnlyALeftReleaseToggles) {
  using K = TrayIconEvent::Kind;
  using B = TrayIconEvent::Button;
  struct Case {
    TrayIconEvent event;
    bool toggles;
  } cases[] = {
      {{K::Click, B::Left, true, 2400, 0}, true},
      {{K::Click, B::Left, false, 2400, 0}, false},
      {{K::Click, B::Right, true, 2400, 0}, false},
      {{K::Click, B::Middle, true, 2400, 0}, false},
      {{K::DoubleClick, B::Left, true, 2400, 0}, false},
      {{K::Move, B::Left, true, 2400, 0}, false},
      {{K::Enter, B::Left, true, 2400, 0}, false},
  };
  for (const auto& c : cases) {
    // A fresh fixture is hidden and has no anchor, so a visible window means this event toggled
    // it, and the anchor must come from this event.
    AppShellFixture f;
    handle_tray_icon_event(f.doors(), c.event);
    auto anchor = last_anchor(f.state.tray);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(anchor->x, 2400);
    EXPECT_EQ(anchor->y, 0);
    // The events give just a position; the stored anchor is 22 by 22, and the panel is centred
    // with that width.
    EXPECT_EQ(anchor->width, 22);
    EXPECT_EQ(anchor->height, 22);
    auto w = f.app_shell.window_snapshot();
    EXPECT_EQ(w.visible, c.toggles);
    if (c.toggles) {
      EXPECT_EQ(w.position.x, 2111);  // the panel under the click
    }
  }
}

// The same left release that opens a hidden window closes a visible one.
TEST(TrayEvents, ALeftClickOnAVisibleWindowHidesIt) {
  AppShellFixture f;
  show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Panel, std::nullopt);
  handle_tray_icon_event(f.doors(), {TrayIconEvent::Kind::Click, TrayIconEvent::Button::Left, true, 50, 3});
  EXPECT_FALSE(f.app_shell.window_snapshot().visible);
}

TEST(GlobalShortcut, PressTogglesWithTheLastAnchorAndReleaseDoesNothing) {
  AppShellFixture f;
  // The release comes first, while the window is hidden, and again below while it is shown, so it
  // is seen to do nothing in both states.
  handle_global_shortcut(f.doors(), false);
  EXPECT_FALSE(f.app_shell.window_snapshot().visible);
  handle_global_shortcut(f.doors(), true);  // no tray event yet: the default place
  auto w = f.app_shell.window_snapshot();
  EXPECT_TRUE(w.visible);
  // Without an anchor the 600-wide panel is centred on the monitor: (2880 - 600) / 2 = 1140.
  EXPECT_EQ(w.position.x, 1140);
  handle_global_shortcut(f.doors(), false);
  EXPECT_TRUE(f.app_shell.window_snapshot().visible);
  handle_global_shortcut(f.doors(), true);
  EXPECT_FALSE(f.app_shell.window_snapshot().visible);
}

// A second start never hides the window (a shortcut press would): a hidden one opens as
// the panel under the last anchor, a shown one keeps its mode and place and gets the focus.
TEST(SecondLaunch, ShowsAHiddenWindowAndFocusesAShownOne) {
  AppShellFixture f;
  // A move stores the anchor without toggling, so the window is still hidden when the second
  // launch arrives.
  handle_tray_icon_event(f.doors(), {TrayIconEvent::Kind::Move, TrayIconEvent::Button::Left, false, 400, 3});
  handle_second_launch(f.doors());
  auto w = f.app_shell.window_snapshot();
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
  EXPECT_EQ(w.position.x, 411 - 300);  // centred under the anchor (400 + 22 / 2)

  // Windowed differs from the panel a hidden window would get, so a second launch that wrongly
  // reopened the window would change the mode.
  show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Windowed, std::nullopt);
  auto before = f.app_shell.window_snapshot();
  // Counted after the window is shown, since showing it emits events of its own.
  std::size_t events = f.app_shell.events.size();
  handle_second_launch(f.doors());
  auto after = f.app_shell.window_snapshot();
  EXPECT_TRUE(after.visible);
  EXPECT_EQ(get_window_mode(f.state.window), "windowed");
  EXPECT_EQ(after.position.x, before.position.x);
  EXPECT_EQ(after.size.width, before.size.width);
  EXPECT_EQ(f.app_shell.events.size(), events);  // no mode change, no fit request
}

}  // namespace
}  // namespace tavrin
