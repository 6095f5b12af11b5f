/*
 * Checks what closing, exiting and resizing do to the main window. Each case builds its own
 * AppShellFixture, brings the window into a known mode, calls one lifecycle handler and then
 * compares the shell's snapshot and events with the recorded mode. The quitting flag in the
 * lifecycle state decides whether an exit request may simply pass.
 */
#include "app_shell/lifecycle.h"

#include <gtest/gtest.h>

#include "app_shell/app_shell_fixture.h"
#include "app_shell/window_manager.h"

namespace tavrin {
namespace {

using testing::AppShellFixture;

// The window was shown as windowed, yet the toggle after the close brings it back as the panel:
// the earlier mode is not restored.
TEST(Lifecycle, CloseHidesAndTheNextToggleShowsThePanel) {
  AppShellFixture f;
  show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Windowed, std::nullopt);
  on_main_close_requested(f.app_shell);
  EXPECT_FALSE(f.app_shell.window_snapshot().visible);
  toggle_tavrin(f.app_shell, f.state.window, std::nullopt);
  EXPECT_TRUE(f.app_shell.window_snapshot().visible);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
}

TEST(Lifecycle, ExitRequestsProceedOnlyWhenQuittingOrRestarting) {
  struct Case {
    bool quitting, restart, proceeds, hides;
  } cases[] = {{false, false, false, true}, {false, true, true, true}, {true, false, true, false}, {true, true, true, false}};
  // A restart without the quitting flag proceeds but still hides the window; with the flag set,
  // the window stays as it is.
  for (const auto& c : cases) {
    AppShellFixture f;
    show_tavrin(f.app_shell, f.state.window, WindowDisplayMode::Panel, std::nullopt);
    f.state.lifecycle.quitting = c.quitting;
    EXPECT_EQ(on_exit_requested(f.app_shell, f.state.lifecycle, c.restart), c.proceeds) << c.quitting << c.restart;
    EXPECT_EQ(!f.app_shell.window_snapshot().visible, c.hides) << c.quitting << c.restart;
  }
}

TEST(Lifecycle, QuitMarksQuittingBeforeAskingToExit) {
  AppShellFixture f;
  bool quitting_when_asked = false;
  // Reads the flag at the moment of the exit request. Were it set later, that request would count
  // as an ordinary one and only hide the window.
  f.app_shell.set_exit_handler([&](int) { quitting_when_asked = is_quitting(f.state.lifecycle); });
  run_quit_sequence(f.app_shell, f.state.lifecycle);
  EXPECT_TRUE(quitting_when_asked);
  EXPECT_EQ(f.app_shell.exit_code(), 0);
  EXPECT_TRUE(on_exit_requested(f.app_shell, f.state.lifecycle, false));
}

TEST(Lifecycle, LeavingFullscreenTurnsTheRecordIntoFloating) {
  AppShellFixture f;
  ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Fullscreen, std::nullopt).ok());
  f.app_shell.events.clear();
  on_main_resized(f.app_shell, f.state.window);  // still in native fullscreen: nothing
  EXPECT_TRUE(f.app_shell.events.empty());
  // Changes the shell alone; the record still says fullscreen until the resize handler compares
  // the two.
  ASSERT_TRUE(f.app_shell.set_fullscreen(false).ok());
  on_main_resized(f.app_shell, f.state.window);
  EXPECT_EQ(get_window_mode(f.state.window), "floating");
  // The change is announced twice, both times with the same name and payload.
  ASSERT_EQ(f.app_shell.events.size(), 2u);
  for (const auto& [name, payload] : f.app_shell.events) {
    EXPECT_EQ(name, "window-mode-changed");
    EXPECT_EQ(payload, OJson("floating"));
  }
  auto w = f.app_shell.window_snapshot();
  EXPECT_EQ(w.size.width, 1283u);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_EQ(w.policy, ActivationPolicy::Accessory);
}

// The window is not in native fullscreen here either, so it is the panel record that makes the
// handler do nothing.
TEST(Lifecycle, AResizeOutsideFullscreenRecordChangesNothing) {
  AppShellFixture f;
  ASSERT_TRUE(apply_window_mode(f.app_shell, f.state.window, WindowDisplayMode::Panel, std::nullopt).ok());
  f.app_shell.events.clear();
  on_main_resized(f.app_shell, f.state.window);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
  EXPECT_TRUE(f.app_shell.events.empty());
}

}  // namespace
}  // namespace tavrin
