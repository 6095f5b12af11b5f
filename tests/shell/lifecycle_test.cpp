/*
 * Checks what happens to the window and the app when the user closes, toggles, quits or leaves
 * fullscreen, using a headless shell instead of a real desktop. Each test calls the lifecycle
 * functions and then compares the shell's window snapshot and recorded events with the stored
 * window mode. The stored mode and the native window can differ for a while, and `on_main_resized`
 * is what brings them together.
 */
#include "shell/lifecycle.h"

#include <gtest/gtest.h>

#include "shell/shell_fixture.h"
#include "shell/window_manager.h"

namespace tavrin {
namespace {

using testing::ShellFixture;

TEST(Lifecycle, CloseHidesAndTheNextToggleShowsThePanel) {
  ShellFixture f;
  // Starts in windowed mode, so the final `panel` shows that toggling does not bring back the mode
  // used before closing.
  show_tavrin(f.shell, f.state.window, WindowDisplayMode::Windowed, std::nullopt);
  on_main_close_requested(f.shell);
  EXPECT_FALSE(f.shell.window_snapshot().visible);
  toggle_tavrin(f.shell, f.state.window, std::nullopt);
  EXPECT_TRUE(f.shell.window_snapshot().visible);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
}

TEST(Lifecycle, ExitRequestsProceedOnlyWhenQuittingOrRestarting) {
  // A request goes through when the app is quitting or restarting. The window is hidden whenever
  // the app is not quitting, so a restart alone both proceeds and hides.
  struct Case {
    bool quitting, restart, proceeds, hides;
  } cases[] = {{false, false, false, true}, {false, true, true, true}, {true, false, true, false}, {true, true, true, false}};
  for (const auto& c : cases) {
    ShellFixture f;
    show_tavrin(f.shell, f.state.window, WindowDisplayMode::Panel, std::nullopt);
    f.state.lifecycle.quitting = c.quitting;
    EXPECT_EQ(on_exit_requested(f.shell, f.state.lifecycle, c.restart), c.proceeds) << c.quitting << c.restart;
    EXPECT_EQ(!f.shell.window_snapshot().visible, c.hides) << c.quitting << c.restart;
  }
}

TEST(Lifecycle, QuitMarksQuittingBeforeAskingToExit) {
  ShellFixture f;
  bool quitting_when_asked = false;
  // The flag is read inside the handler, at the moment of the request. Checked only afterwards, a
  // flag set too late would look right.
  f.shell.set_exit_handler([&](int) { quitting_when_asked = is_quitting(f.state.lifecycle); });
  run_quit_sequence(f.shell, f.state.lifecycle);
  EXPECT_TRUE(quitting_when_asked);
  EXPECT_EQ(f.shell.exit_code(), 0);
  EXPECT_TRUE(on_exit_requested(f.shell, f.state.lifecycle, false));
}

TEST(Lifecycle, LeavingFullscreenTurnsTheRecordIntoFloating) {
  ShellFixture f;
  ASSERT_TRUE(apply_window_mode(f.shell, f.state.window, WindowDisplayMode::Fullscreen, std::nullopt).ok());
  // Drops the events from entering fullscreen, so only those caused by the resize are counted.
  f.shell.events.clear();
  on_main_resized(f.shell, f.state.window);  // still in native fullscreen: nothing
  EXPECT_TRUE(f.shell.events.empty());
  // Leaves native fullscreen behind the record's back: the stored mode still says fullscreen until
  // the next resize is handled.
  ASSERT_TRUE(f.shell.set_fullscreen(false).ok());
  on_main_resized(f.shell, f.state.window);
  EXPECT_EQ(get_window_mode(f.state.window), "floating");
  ASSERT_EQ(f.shell.events.size(), 2u);
  for (const auto& [name, payload] : f.shell.events) {
    EXPECT_EQ(name, "window-mode-changed");
    EXPECT_EQ(payload, OJson("floating"));
  }
  auto w = f.shell.window_snapshot();
  EXPECT_EQ(w.size.width, 1283u);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_EQ(w.policy, ActivationPolicy::Accessory);
}

TEST(Lifecycle, AResizeOutsideFullscreenRecordChangesNothing) {
  ShellFixture f;
  ASSERT_TRUE(apply_window_mode(f.shell, f.state.window, WindowDisplayMode::Panel, std::nullopt).ok());
  // Entering the panel may have sent events of its own, which must not count here.
  f.shell.events.clear();
  on_main_resized(f.shell, f.state.window);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
  EXPECT_TRUE(f.shell.events.empty());
}

}  // namespace
}  // namespace tavrin
