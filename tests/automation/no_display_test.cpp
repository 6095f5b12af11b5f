// The desktop-context commands when no X display can be reached: each fails with its
// message or falls back to its "Unknown" answer at once, and argument checks still hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "automation/desktop_session.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

using testing::ContextCommands;
using testing::DisplayVariable;

// Each test runs once per value of DISPLAY. The variable member must stay ahead of commands:
// members are built in order and destroyed in reverse, so DISPLAY is set before the harness exists
// and restored after it is gone.
class NoDisplay : public ::testing::TestWithParam<std::optional<std::string>> {
 protected:
  DisplayVariable display{GetParam()};  // unset, or a display nobody serves
  ContextCommands commands;
};

TEST_P(NoDisplay, InputAndCaptureFailWithTheirMessages) {
  // A negative x is a valid argument, so the failure comes from the missing display and not from
  // the argument check.
  auto click = commands.call("simulate_click", {{"x", -5}, {"y", 20}});
  ASSERT_FALSE(click.ok());
  EXPECT_EQ(click.error(),
            "XTest click failed, and xdotool click fallback failed (likely no X display is reachable)");

  auto typing = commands.call("simulate_typing", {{"text", "hello \"world\""}});
  ASSERT_FALSE(typing.ok());
  EXPECT_EQ(typing.error(), "XTest typing failed, and xdotool typing fallback failed");

  auto shot = commands.call("capture_screen");
  ASSERT_FALSE(shot.ok());
  EXPECT_EQ(shot.error().rfind("Failed to capture the X11 screen: ", 0), 0u) << shot.error();
  auto shot_file = commands.home().home() / ".cache" / "com.tavrinstudio.tavrin" / "screenshot.png";
  // A failed capture must leave no picture file behind.
  EXPECT_FALSE(std::filesystem::exists(shot_file));
}

TEST_P(NoDisplay, ContextFallsBackOrFails) {
  // Lack of a display is no error here: the record comes back with its Unknown texts, whereas the
  // clipboard call below fails.
  auto window = commands.call("get_active_window");
  ASSERT_TRUE(window.ok());
  EXPECT_EQ(dump_compact(*window), R"({"app_name":"Unknown","os":"linux","window_title":"Unknown Window"})");

  auto clip = commands.call("get_clipboard_text");
  ASSERT_FALSE(clip.ok());
  EXPECT_EQ(clip.error().rfind("Failed to run xclip: ", 0), 0u) << clip.error();

  auto granted = commands.call("check_accessibility_permissions");
  ASSERT_TRUE(granted.ok());
  EXPECT_EQ(*granted, OJson(false));
  auto request = commands.call("request_accessibility_permissions");
  ASSERT_TRUE(request.ok());
  EXPECT_TRUE(request->is_null());
}

// The lambda turns the parameter into the test name suffix: a missing value unsets DISPLAY and is
// called Unset, `:31987` is called Unreachable.
INSTANTIATE_TEST_SUITE_P(Displays, NoDisplay,
                         ::testing::Values(std::nullopt, std::optional<std::string>(":31987")),
                         [](const auto& info) { return info.param ? "Unreachable" : "Unset"; });

// The limits are -2147483648 and 2147483647, so 2147483648 is refused for being one too large.
// Fractions, null and an absent coordinate are refused too, and the message names both the
// argument and the command.
TEST(ContextArguments, ClickCoordinatesAreSignedThirtyTwoBitIntegers) {
  DisplayVariable no_display{std::nullopt};
  ContextCommands commands;
  struct Case {
    OJson args;
    std::string refusal_part;  // empty: accepted (and then fails for want of a display)
  } cases[] = {
      {{{"x", -5}, {"y", 20}}, ""},
      {{{"x", -2147483648LL}, {"y", 2147483647}}, ""},
      {{{"x", 2147483648LL}, {"y", 0}}, "`x`"},
      {{{"x", 1.5}, {"y", 0}}, "`x`"},
      {{{"x", 0}, {"y", nullptr}}, "`y`"},
      {{{"x", 0}}, "`y`"},
  };
  for (const auto& c : cases) {
    auto r = commands.call("simulate_click", c.args);
    ASSERT_FALSE(r.ok());
    // With DISPLAY unset, accepted arguments fail as well; the message tells which stage was
    // reached.
    if (c.refusal_part.empty()) {
      EXPECT_EQ(r.error().rfind("XTest click failed", 0), 0u) << dump_compact(c.args) << r.error();
    } else {
      EXPECT_NE(r.error().find(c.refusal_part), std::string::npos) << r.error();
      EXPECT_NE(r.error().find("simulate_click"), std::string::npos) << r.error();
    }
  }
  auto typing = commands.call("simulate_typing", {{"text", 5}});
  ASSERT_FALSE(typing.ok());
  EXPECT_NE(typing.error().find("`text`"), std::string::npos) << typing.error();
}

TEST(CaptureScreen, ReportsAFolderItCannotUse) {
  DisplayVariable no_display{std::nullopt};
  ContextCommands commands;

  // The cache folder's place is taken by a file.
  std::filesystem::create_directories(commands.home().home() / ".cache");
  // The folder is prepared before the screen is read: although DISPLAY is unset too, the error is
  // about the folder.
  std::ofstream(commands.home().home() / ".cache" / "com.tavrinstudio.tavrin") << "not a folder";
  auto blocked = commands.call("capture_screen");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().rfind("Failed to create cache directory: ", 0), 0u) << blocked.error();

  // No home folder and no cache variable: the cache folder is unknown.
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  // The blocking file is still in place, yet the error changes, since without HOME no path to the
  // folder can be formed.
  auto unknown = commands.call("capture_screen");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Failed to get app cache directory: the home folder is unknown (HOME is not set)");
}

}  // namespace
}  // namespace tavrin
