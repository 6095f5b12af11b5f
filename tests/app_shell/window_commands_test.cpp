// The window commands as the page calls them, through the command table.
#include <gtest/gtest.h>

#include "app_shell/app_shell_fixture.h"
#include "support/command_harness.h"

namespace tavrin {
namespace {

using testing::AppShellFixture;

// Runs commands by name with JSON arguments against a scripted shell, so argument parsing and the
// text of errors are tested together with the window code.
class WindowCommands : public ::testing::Test {
 protected:
  // Also checks that the command is registered on the serial lane. That check is not fatal, so the
  // call still goes ahead and its outcome is returned.
  CommandOutcome call(const char* name, OJson args = OJson::object()) {
    const CommandSpec* spec = h.table().find(name);
    EXPECT_TRUE(spec && spec->lane == Lane::Serial) << name;
    return h.call(name, args);
  }
  AppShellFixture f;
  // Holds a pointer to the shell inside f, so f must stay declared first: members are built in
  // this order and destroyed in reverse.
  testing::CommandHarness h{register_all_commands, &f.app_shell};
};

// The reply echoes the argument, while the recorded mode is what the text was understood as.
// "Windowed" comes back as sent but is recorded as "panel".
TEST_F(WindowCommands, SetWindowModeReturnsItsTextUnchanged) {
  struct Case {
    const char* mode;
    const char* recorded;
  } cases[] = {{"windowed", "windowed"}, {"floating", "floating"}, {"fullscreen", "fullscreen"},
               {"Windowed", "panel"},    {"", "panel"},             {"panel", "panel"}};
  // The cases share one window, so "Windowed" arrives while "fullscreen" is on record. Reading
  // "panel" afterwards shows that unknown text switches the mode and does not leave the old one in
  // place.
  for (const auto& c : cases) {
    auto r = call("set_window_mode", {{"mode", c.mode}});
    ASSERT_TRUE(r.ok()) << c.mode;
    EXPECT_EQ(r.value(), OJson(c.mode));
    EXPECT_EQ(call("get_window_mode").value(), OJson(c.recorded)) << c.mode;
  }
}

TEST_F(WindowCommands, AnchorTrayPlacesLikeNoAnchor) {
  ASSERT_TRUE(call("set_window_mode", {{"mode", "floating"}, {"anchorTray", true}}).ok());
  EXPECT_EQ(f.app_shell.window_snapshot().position.x, (2880 - 1283) / 2);  // centred
  ASSERT_TRUE(call("set_window_mode", {{"mode", "panel"}, {"anchorTray", true}}).ok());
  // The centred panel: (2880 - 600) / 2.
  EXPECT_EQ(f.app_shell.window_snapshot().position.x, 1140);
  // A flag of the wrong type and a missing mode are errors, unlike an unknown mode text.
  EXPECT_FALSE(call("set_window_mode", {{"mode", "panel"}, {"anchorTray", "yes"}}).ok());
  EXPECT_FALSE(call("set_window_mode").ok());
}

TEST_F(WindowCommands, SetWindowModeReportsAWindowErrorAsText) {
  f.app_shell.fail_set_size = true;
  auto r = call("set_window_mode", {{"mode", "windowed"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the window could not be resized");
}

TEST_F(WindowCommands, FitRefusesBadArgumentsBeforeTheBody) {
  // The cases are a missing height, a negative, a fraction, a string, one more than the largest
  // 32-bit unsigned value, and a number in place of a boolean.
  const OJson bad[] = {
      {{"contentHeight", 10}},
      {{"contentWidth", -1}, {"contentHeight", 10}},
      {{"contentWidth", 1.5}, {"contentHeight", 10}},
      {{"contentWidth", "10"}, {"contentHeight", 10}},
      {{"contentWidth", 4294967296LL}, {"contentHeight", 10}},
      {{"contentWidth", 10}, {"contentHeight", 10}, {"force", 1}},
  };
  for (const auto& args : bad) {
    auto r = call("fit_window_to_content", args);
    ASSERT_FALSE(r.ok()) << args.dump();
    EXPECT_NE(r.error().find("for command `fit_window_to_content`"), std::string::npos) << r.error();
  }
  // No refused call got as far as resizing the window.
  EXPECT_EQ(f.app_shell.set_size_calls, 0);
}

TEST_F(WindowCommands, FitAndUserResizeWorkTogether) {
  // The largest accepted width saturates and is then clamped to 1600; the height is 100 + 44 =
  // 144, raised to the minimum of 420.
  EXPECT_EQ(call("fit_window_to_content", {{"contentWidth", 4294967295LL}, {"contentHeight", 100}, {"force", true}}).value(),
            OJson(nullptr));
  EXPECT_EQ(f.app_shell.window_snapshot().size.width, 1600u);
  EXPECT_EQ(f.app_shell.window_snapshot().size.height, 420u);
  EXPECT_EQ(call("mark_window_user_resized").value(), OJson(nullptr));
  // A null force is accepted and counts as not forced; a forced fit of 0 by 0 would have brought
  // the width down to 520.
  ASSERT_TRUE(call("fit_window_to_content", {{"contentWidth", 0}, {"contentHeight", 0}, {"force", nullptr}}).ok());
  EXPECT_EQ(f.app_shell.window_snapshot().size.width, 1600u);  // the user's size is kept
}

}  // namespace
}  // namespace tavrin
