/*
 * Drives the window mode, show, toggle and fit functions against a scripted shell and checks the
 * window that results, the recorded mode and the events sent to the page. The functions share a
 * WindowRuntimeState, which holds the mode on record and a mark that the user has resized the
 * window; a mode switch writes both, and a fit consults them. A recording shell also checks how
 * the operations reach the main thread: in one hop, and in a fixed order. Expected positions
 * follow from a 2880 by 1800 monitor at scale 2, where the top inset is 56.
 */
#include "app_shell/window_manager.h"

#include <gtest/gtest.h>

#include "app_shell/app_shell_fixture.h"
#include "app_shell/placement.h"

namespace tavrin {
namespace {

using testing::AppShellFixture;

// Reads the mark under its own mutex, which guards it wherever it is touched; the tests go through
// here so that they keep to the same rule.
bool user_resized(WindowRuntimeState& window) {
  std::lock_guard lock(window.user_resized_mu);
  return window.user_resized;
}

// Counts the hops to the main thread and records each window operation and event with
// whether it ran inside one, as a desktop runtime would see them arrive.
class HopRecordingAppShell : public testing::ScriptedAppShell {
 public:
  HopRecordingAppShell() : ScriptedAppShell({{0, 0}, {2880, 1800}, 2.0}) {}

  int hops = 0;
  std::vector<std::string> outside;  // operations that arrived outside a hop
  std::vector<std::string> inside;   // operations of the hops, in order

  // Runs the function at once on the calling thread. A nested call goes inline and is not counted,
  // so a function that hops and then calls another that hops still shows as one hop.
  void run_on_main(const std::function<void()>& fn) override {
    if (in_hop_) return fn();  // already on the main thread: inline
    ++hops;
    in_hop_ = true;
    fn();
    in_hop_ = false;
  }
  // Each override uses the comma operator: the note is made first, then the scripted call supplies
  // the result. An operation is thus recorded even when the scripted call fails. An operation of
  // the base class that is not overridden here would go unrecorded.
  void emit(const std::string& e, const OJson& p) override { note("emit " + e), ScriptedAppShell::emit(e, p); }
  bool has_main_window() override { return note("has_main_window"), ScriptedAppShell::has_main_window(); }
  Result<bool> is_visible() override { return note("is_visible"), ScriptedAppShell::is_visible(); }
  Result<bool> is_fullscreen() override { return note("is_fullscreen"), ScriptedAppShell::is_fullscreen(); }
  Status set_fullscreen(bool on) override { return note("set_fullscreen"), ScriptedAppShell::set_fullscreen(on); }
  Result<PhysicalSize> outer_size() override { return note("outer_size"), ScriptedAppShell::outer_size(); }
  Status show() override { return note("show"), ScriptedAppShell::show(); }
  Status hide() override { return note("hide"), ScriptedAppShell::hide(); }
  Status focus() override { return note("focus"), ScriptedAppShell::focus(); }
  Status set_size(PhysicalSize v) override { return note("set_size"), ScriptedAppShell::set_size(v); }
  Status set_min_size(std::optional<PhysicalSize> v) override {
    return note("set_min_size"), ScriptedAppShell::set_min_size(v);
  }
  Status set_max_size(std::optional<PhysicalSize> v) override {
    return note("set_max_size"), ScriptedAppShell::set_max_size(v);
  }
  Status set_position(PhysicalPosition v) override { return note("set_position"), ScriptedAppShell::set_position(v); }
  Status center() override { return note("center"), ScriptedAppShell::center(); }
  Status set_decorations(bool on) override { return note("set_decorations"), ScriptedAppShell::set_decorations(on); }
  Status set_resizable(bool on) override { return note("set_resizable"), ScriptedAppShell::set_resizable(on); }
  Status set_always_on_top(bool on) override {
    return note("set_always_on_top"), ScriptedAppShell::set_always_on_top(on);
  }
  Status set_title_bar_style(TitleBarStyle v) override {
    return note("set_title_bar_style"), ScriptedAppShell::set_title_bar_style(v);
  }
  Status set_activation_policy(ActivationPolicy v) override {
    return note("set_activation_policy"), ScriptedAppShell::set_activation_policy(v);
  }
  Result<MonitorInfo> current_monitor() override { return note("current_monitor"), ScriptedAppShell::current_monitor(); }

 private:
  // Files the operation by whether a hop is running at this moment, so the two lists together show
  // which calls were made directly.
  void note(const std::string& op) { (in_hop_ ? inside : outside).push_back(op); }
  bool in_hop_ = false;
};

// With no anchor the panel is centred: x = (2880 - 600) / 2 = 1140, and y is the inset, 28 * 2 =
// 56.
TEST(WindowModes, PanelTakesItsSizeFlagsAndDefaultPlace) {
  AppShellFixture f;
  auto r = apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Panel, std::nullopt);
  ASSERT_TRUE(r.ok());
  auto w = f.app_shell.window_snapshot();
  EXPECT_EQ(w.size.width, 600u);
  EXPECT_EQ(w.size.height, 920u);
  EXPECT_EQ(w.position.x, 1140);
  EXPECT_EQ(w.position.y, 56);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_EQ(w.title_bar, TitleBarStyle::Overlay);
  EXPECT_EQ(w.policy, ActivationPolicy::Accessory);
  // Fatal, because the optionals are dereferenced just below.
  ASSERT_TRUE(w.min_size && w.max_size);
  EXPECT_EQ(w.min_size->width, 520u);
  EXPECT_EQ(w.max_size->height, 1200u);
  EXPECT_FALSE(w.visible);  // applying a mode never shows the window
  // One event for the whole switch, carrying the mode's text.
  ASSERT_EQ(f.app_shell.events.size(), 1u);
  EXPECT_EQ(f.app_shell.events[0].first, "window-mode-changed");
  EXPECT_EQ(f.app_shell.events[0].second, OJson("panel"));
}

// Anchors at (0, 0) and (1, 1) count as no position and give the centre. An x of 1.5 is enough to
// be usable: 1.5 + 11 - 641.5 = -629, raised to the left margin of 8. At 2400 the centred x would
// be 1769.5, past the right bound of 2880 - 1283 - 8 = 1589.
TEST(WindowModes, FloatingIsCentredUnlessTheAnchorIsUsable) {
  struct Case {
    TrayAnchor anchor;
    PhysicalPosition expected;
  } cases[] = {
      {{0, 0, 22, 22}, {(2880 - 1283) / 2, (1800 - 858) / 2}},
      {{1, 1, 22, 22}, {(2880 - 1283) / 2, (1800 - 858) / 2}},
      {{1.5, 0, 22, 22}, {8, 56}},
      {{2400, 0, 22, 22}, {2880 - 1283 - 8, 56}},
  };
  for (const auto& c : cases) {
    // A new fixture for each case, so no position carries over from the one before.
    AppShellFixture f;
    ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Floating, c.anchor).ok());
    auto w = f.app_shell.window_snapshot();
    EXPECT_EQ(w.size.width, 1283u);
    EXPECT_EQ(w.position.x, c.expected.x) << c.anchor.x;
    EXPECT_EQ(w.position.y, c.expected.y) << c.anchor.x;
    EXPECT_TRUE(w.always_on_top);
  }
}

TEST(WindowModes, WindowedLeavesFullscreenFirst) {
  AppShellFixture f;
  // Set directly on the shell, not through a mode switch, so the record still says panel while the
  // window is fullscreen. The switch has to look at the window itself to know that it must leave
  // fullscreen.
  ASSERT_TRUE(f.app_shell.set_fullscreen(true).ok());
  ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Windowed, std::nullopt).ok());
  auto w = f.app_shell.window_snapshot();
  EXPECT_FALSE(w.fullscreen);
  EXPECT_EQ(w.title_bar, TitleBarStyle::Visible);
  EXPECT_FALSE(w.always_on_top);
  EXPECT_EQ(w.size.width, 1283u);
  EXPECT_EQ(w.size.height, 858u);
  EXPECT_EQ(w.position.x, (2880 - 1283) / 2);
  EXPECT_EQ(w.policy, ActivationPolicy::Regular);
  // Leaving fullscreen on the way sends no event of its own.
  EXPECT_EQ(f.app_shell.event_names(), std::vector<std::string>{"window-mode-changed"});
  EXPECT_EQ(get_window_mode(f.state.window), "windowed");
}

TEST(WindowModes, FullscreenDropsTheMaximumAndKeepsTheMinimum) {
  AppShellFixture f;
  // Entering panel mode first gives the window a maximum size; without it the check that
  // fullscreen drops the maximum would prove little.
  ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Panel, std::nullopt).ok());
  ASSERT_TRUE(f.app_shell.set_fullscreen(true).ok());
  // Taken after the panel's own resize, so that later calls alone show as a difference.
  int before = f.app_shell.set_size_calls;
  ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Fullscreen, std::nullopt).ok());
  auto w = f.app_shell.window_snapshot();
  EXPECT_TRUE(w.fullscreen);
  EXPECT_FALSE(w.max_size.has_value());
  ASSERT_TRUE(w.min_size.has_value());
  EXPECT_EQ(w.min_size->width, 520u);
  EXPECT_FALSE(w.always_on_top);
  EXPECT_EQ(f.app_shell.set_size_calls, before);  // the size is left alone
  // show_tavrin with fullscreen never resizes afterwards either.
  show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Fullscreen, std::nullopt);
  EXPECT_EQ(f.app_shell.set_size_calls, before);
}

// The mode is recorded and the user's resize mark cleared before the window is touched, and
// neither is rolled back on failure. The event comes at the end, so the page is not told of a
// switch that did not finish.
TEST(WindowModes, AFailingStepStopsAfterRecordingTheMode) {
  AppShellFixture f;
  {
    std::lock_guard lock(f.state.window.user_resized_mu);
    // Set beforehand so that the check below sees it being cleared and not merely its start value.
    f.state.window.user_resized = true;
  }
  f.app_shell.fail_set_size = true;
  auto r = apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Windowed, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the window could not be resized");
  EXPECT_EQ(get_window_mode(f.state.window), "windowed");
  EXPECT_FALSE(user_resized(f.state.window));
  EXPECT_TRUE(f.app_shell.events.empty());
  EXPECT_EQ(f.app_shell.window_snapshot().policy, ActivationPolicy::Regular);  // untouched start value
}

// A missing window is not an error: the requested mode is returned as if applied, but the record
// keeps "panel" and no event goes out. Callers can't tell from the result that nothing was done.
TEST(WindowModes, WithoutAMainWindowNothingHappens) {
  AppShellFixture f;
  f.app_shell.no_window = true;
  auto r = apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Windowed, std::nullopt);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), WindowDisplayMode::Windowed);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
  show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Floating, std::nullopt);
  toggle_tavrin(f.app_shell, f.state.window, std::nullopt);
  EXPECT_TRUE(f.app_shell.events.empty());
  EXPECT_EQ(f.app_shell.set_size_calls, 0);
}

// Toggle acts on visibility, not on the mode. A visible floating window is hidden, and the next
// toggle brings it back as the panel, not as the floating window it was.
TEST(WindowModes, ToggleHidesAVisibleWindowAndShowsThePanel) {
  AppShellFixture f;
  show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Floating, std::nullopt);
  ASSERT_TRUE(f.app_shell.window_snapshot().visible);
  // Drops the events of the first show, so the next check covers the hide alone.
  f.app_shell.events.clear();
  toggle_tavrin(f.app_shell, f.state.window, TrayAnchor{2400, 0, 22, 22});
  EXPECT_FALSE(f.app_shell.window_snapshot().visible);
  EXPECT_TRUE(f.app_shell.events.empty());
  EXPECT_EQ(get_window_mode(f.state.window), "floating");  // hiding keeps the record

  toggle_tavrin(f.app_shell, f.state.window, TrayAnchor{2400, 0, 22, 22});
  auto w = f.app_shell.window_snapshot();
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_EQ(w.size.width, 600u);
  // Centred under the anchor: 2400 + 22 / 2 - 600 / 2 = 2111. The y of 0 + 22 + 4 = 26 is raised
  // to the inset.
  EXPECT_EQ(w.position.x, 2111);
  EXPECT_EQ(w.position.y, 56);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
  // The order matters to the page: it learns the new mode before it is asked to fit.
  EXPECT_EQ(f.app_shell.event_names(), (std::vector<std::string>{"window-mode-changed", "window-fit-requested"}));
  EXPECT_EQ(f.app_shell.events[0].second, OJson("panel"));
  EXPECT_EQ(f.app_shell.events[1].second, OJson(true));
}

// A show in the mode already on record is not cut short, so the page gets both events again and
// can measure its content anew.
TEST(WindowModes, EveryShowAsksForAFitEvenWhenNothingChanged) {
  AppShellFixture f;
  show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Panel, std::nullopt);
  f.app_shell.events.clear();
  show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Panel, std::nullopt);
  EXPECT_EQ(f.app_shell.event_names(), (std::vector<std::string>{"window-mode-changed", "window-fit-requested"}));
}

// Runs each entry point through the four modes, and the whole sequence must arrive in a single
// hop. Split over several hops, other work on the main thread could run between the steps and meet
// a half-switched window.
TEST(WindowModes, EachSwitchShowAndToggleReachesTheWindowInOneHop) {
  using Entry = std::function<void(HopRecordingAppShell&, WindowRuntimeState&, WindowDisplayMode)>;
  struct Case {
    const char* name;
    Entry run;
    // Being last inside the hop shows that the final event is sent there too, and not after the
    // hop has ended.
    const char* last;  // the entry's last window operation
  } cases[] = {
      {"apply", [](auto& s, auto& w, auto m) { (void)apply_window_mode(s, w, m, TrayAnchor{2400, 0, 22, 22}); },
       "emit window-mode-changed"},
      {"show", [](auto& s, auto& w, auto m) { show_tavrin(s, w, m, TrayAnchor{2400, 0, 22, 22}); },
       "emit window-fit-requested"},
      {"toggle", [](auto& s, auto& w, auto) { toggle_tavrin(s, w, TrayAnchor{2400, 0, 22, 22}); },
       "emit window-fit-requested"},
  };
  for (const auto& c : cases) {
    for (auto mode : {WindowDisplayMode::Panel, WindowDisplayMode::Floating, WindowDisplayMode::Windowed,
                      WindowDisplayMode::Fullscreen}) {
      HopRecordingAppShell s;
      WindowRuntimeState window;
      // The window starts on the opposite side of fullscreen from the requested mode, so each
      // switch has a fullscreen change to make. Toggle ignores the mode and shows the panel, so
      // for it just this starting state varies.
      ASSERT_TRUE(s.set_fullscreen(mode != WindowDisplayMode::Fullscreen).ok());  // a switch out of fullscreen too
      // The preparation above ran outside a hop and was noted as such.
      s.outside.clear();
      c.run(s, window, mode);
      std::string where = std::string(c.name) + " " + std::string(window_mode_text(mode));
      EXPECT_EQ(s.hops, 1) << where;
      // The message is evaluated on failure alone, when the list has an entry, so front() is not
      // called on an empty vector.
      EXPECT_TRUE(s.outside.empty()) << where << ": " << s.outside.front();
      ASSERT_FALSE(s.inside.empty()) << where;
      EXPECT_EQ(s.inside.back(), c.last) << where;
    }
  }
}

TEST(WindowModes, TheWindowedSwitchKeepsItsStepsInOrder) {
  HopRecordingAppShell s;
  WindowRuntimeState window;
  ASSERT_TRUE(s.set_fullscreen(true).ok());
  s.outside.clear();
  show_tavrin(s, window, WindowDisplayMode::Windowed, std::nullopt);
  EXPECT_EQ(s.hops, 1);
  // The first two checks for a window come from show_tavrin and the mode switch inside it.
  // Fullscreen is left before the styling, the size limits are set before the size, and the size
  // before centring, which depends on it. The mode event follows the activation policy, so the
  // page hears of a finished switch, and the fit request waits until the window is shown and
  // focused.
  EXPECT_EQ(s.inside, (std::vector<std::string>{
                          "has_main_window", "has_main_window", "is_fullscreen", "set_fullscreen",
                          "set_title_bar_style", "set_decorations", "set_resizable", "set_always_on_top",
                          "set_min_size", "set_max_size", "set_size", "center", "set_activation_policy",
                          "emit window-mode-changed", "outer_size", "show", "focus", "emit window-fit-requested"}));
}

// Matching is exact: a capital letter or a leading space is enough to make the text unknown, and
// unknown text falls back to the panel without an error.
TEST(WindowModes, ModeTextsRoundTripAndUnknownTextIsPanel) {
  for (auto m : {WindowDisplayMode::Panel, WindowDisplayMode::Floating, WindowDisplayMode::Windowed,
                 WindowDisplayMode::Fullscreen})
    EXPECT_EQ(window_mode_from_text(window_mode_text(m)), m);
  EXPECT_EQ(window_mode_from_text("Fullscreen"), WindowDisplayMode::Panel);
  EXPECT_EQ(window_mode_from_text(" windowed"), WindowDisplayMode::Panel);
}

// A forced fit of empty content gives 16 by 44 with the margins, raised to the minimum of 520 by
// 420. In panel mode the window is then placed again, but the tray anchor isn't remembered: x goes
// from 2111 to 1180.
TEST(WindowFit, FitsClampsAndReplacesThePanel) {
  AppShellFixture f;
  ASSERT_TRUE(
      apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Panel, TrayAnchor{2400, 0, 22, 22}).ok());
  ASSERT_EQ(f.app_shell.window_snapshot().position.x, 2111);
  ASSERT_TRUE(fit_window_to_content(f.app_shell, f.state.window, 0, 0, true).ok());
  auto w = f.app_shell.window_snapshot();
  EXPECT_EQ(w.size.width, 520u);
  EXPECT_EQ(w.size.height, 420u);
  EXPECT_EQ(w.position.x, (2880 - 520) / 2);  // back at the default place
  EXPECT_EQ(w.position.y, 56);
}

// Follows one window through the rules in turn, so each step starts from the size the previous one
// left.
TEST(WindowFit, NeverShrinksUnlessForcedAndHonoursAUserResize) {
  AppShellFixture f;
  ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Windowed, std::nullopt).ok());
  auto placed = f.app_shell.window_snapshot().position;
  // The content would need 520 at most after clamping, less than the present 1283, so an unforced
  // fit keeps the width.
  ASSERT_TRUE(fit_window_to_content(f.app_shell, f.state.window, 100, 100, false).ok());
  EXPECT_EQ(f.app_shell.window_snapshot().size.width, 1283u);  // kept the larger outer size
  // Larger content does grow the window: 1400 + 16 = 1416 and 900 + 44 = 944.
  ASSERT_TRUE(fit_window_to_content(f.app_shell, f.state.window, 1400, 900, false).ok());
  auto w = f.app_shell.window_snapshot();
  EXPECT_EQ(w.size.width, 1416u);
  EXPECT_EQ(w.size.height, 944u);
  EXPECT_EQ(w.position.x, placed.x);  // not moved outside panel mode

  mark_window_user_resized(f.state.window);
  // This would grow the width to 1516, but after the user's resize an unforced fit is ignored.
  ASSERT_TRUE(fit_window_to_content(f.app_shell, f.state.window, 1500, 1000, false).ok());
  EXPECT_EQ(f.app_shell.window_snapshot().size.width, 1416u);
  // Force goes past both rules, the user's mark and the ban on shrinking: 100 + 16 = 116, raised
  // to 520.
  ASSERT_TRUE(fit_window_to_content(f.app_shell, f.state.window, 100, 100, true).ok());
  EXPECT_EQ(f.app_shell.window_snapshot().size.width, 520u);
  // Choosing a mode again hands the size back to automatic fitting.
  ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Windowed, std::nullopt).ok());
  EXPECT_FALSE(user_resized(f.state.window));
}

TEST(WindowFit, FullscreenAndMissingWindowChangeNothing) {
  AppShellFixture f;
  ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Fullscreen, std::nullopt).ok());
  // The baseline for the three fits below, each of which must report success without resizing.
  int calls = f.app_shell.set_size_calls;
  EXPECT_TRUE(fit_window_to_content(f.app_shell, f.state.window, 900, 900, true).ok());
  // Takes the window out of fullscreen behind the record's back; the record alone is enough to
  // stop a fit, even a forced one.
  ASSERT_TRUE(f.app_shell.set_fullscreen(false).ok());  // record still says fullscreen
  EXPECT_TRUE(fit_window_to_content(f.app_shell, f.state.window, 900, 900, true).ok());
  EXPECT_EQ(f.app_shell.set_size_calls, calls);
  f.app_shell.no_window = true;
  EXPECT_TRUE(fit_window_to_content(f.app_shell, f.state.window, 900, 900, true).ok());
  EXPECT_EQ(f.app_shell.set_size_calls, calls);
}

// The shell's own message is passed on unchanged, so the caller can show it.
TEST(WindowFit, AFailedResizeIsReturnedAsText) {
  AppShellFixture f;
  f.app_shell.fail_set_size = true;
  auto r = fit_window_to_content(f.app_shell, f.state.window, 10, 10, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the window could not be resized");
}

// Placing the panel needs the window's real outer size. When that can't be read the switch ends
// with the error and sends no event; it does not fall back on the size it asked for.
TEST(Placement, AFailedSizeReadEndsThePlacement) {
  AppShellFixture f;
  f.app_shell.fail_outer_size = true;
  auto r = apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Panel, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the window size is unknown");
  EXPECT_TRUE(f.app_shell.events.empty());
}

}  // namespace
}  // namespace tavrin
