// The desktop-context commands against a real X server: a private Xvfb with openbox,
// the probe client as the application in front, and xclip for the clipboard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "automation/desktop_session.h"
#include "automation/png_reader.h"
#include "automation/x11_display.h"
#include "core/atomic_file.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

using testing::ContextCommands;
using testing::DesktopSession;
using testing::ProbeClient;

// The probe's title: non-ASCII letters, and the separator an older protocol cut at.
constexpr const char* kProbeTitle = "Probe — ünïcødé ||| notes";

class Desktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { session_ = new DesktopSession(); }
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(session_->ok()) << session_->error(); }

  // A probe window of 400 x 300 that has the focus, and where it sits.
  ProbeClient::Geometry start_probe() {
    probe_ = std::make_unique<ProbeClient>(dir_.path(), kProbeTitle, 400, 300);
    auto g = probe_->wait_ready();
    if (!g) {
      std::string seen;
      for (const auto& line : probe_->lines()) seen += line + "; ";
      ADD_FAILURE() << "the probe window never got the focus; it recorded: " << seen;
    }
    return g.value_or(ProbeClient::Geometry{});
  }

  static DesktopSession* session_;
  testing::TempDir dir_;
  ContextCommands commands_;
  std::unique_ptr<ProbeClient> probe_;
};
DesktopSession* Desktop::session_ = nullptr;

// The number of key codes that type anything.
int mapped_key_codes() {
  auto dpy = open_x11_display();
  if (!dpy) return -1;
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(dpy->get(), &min, &max);
  KeySym* syms = XGetKeyboardMapping(dpy->get(), static_cast<KeyCode>(min), max - min + 1, &per);
  int mapped = 0;
  for (int i = 0; i <= max - min; ++i) {
    bool any = false;
    for (int j = 0; j < per; ++j) any = any || syms[i * per + j] != NoSymbol;
    mapped += any;
  }
  XFree(syms);
  return mapped;
}

TEST_F(Desktop, ActiveWindowNamesTheFocusedApplicationAndItsTitle) {
  start_probe();
  auto info = commands_.call("get_active_window");
  ASSERT_TRUE(info.ok());
  // The kernel cuts the process name to 15 bytes; the name comes back whole.
  EXPECT_EQ((*info)["app_name"], "x11-probe-client");
  EXPECT_EQ((*info)["window_title"], kProbeTitle);
  EXPECT_EQ((*info)["os"], "linux");
  EXPECT_EQ(commands_.call("check_accessibility_permissions").value(), OJson(true));
}

TEST_F(Desktop, ClipboardTextMakesTheRoundTrip) {
  // Nobody owns the clipboard of a fresh display yet.
  auto empty = commands_.call("get_clipboard_text");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_EQ(*empty, OJson(""));

  struct Case {
    std::vector<std::string> xclip_args;
    std::string content;
    std::string want;
  } cases[] = {
      {{}, "héllo\nwörld ✓ \"quoted\"\n", "héllo\nwörld ✓ \"quoted\"\n"},
      // Only an image on the clipboard: no text.
      {{"-t", "image/png"}, std::string("\x89PNG\r\n\x1a\n", 8), ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"xclip", "-i", "-selection", "clipboard"};
    argv.insert(argv.end(), c.xclip_args.begin(), c.xclip_args.end());
    ASSERT_EQ(testing::run_with_input(argv, c.content), 0);
    auto text = commands_.call("get_clipboard_text");
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, OJson(c.want));
  }
}

TEST_F(Desktop, CaptureWritesThePngOfTheWholeScreen) {
  auto probe = start_probe();
  auto first = commands_.call("capture_screen");
  ASSERT_TRUE(first.ok()) << first.error();
  std::filesystem::path file = first->get<std::string>();
  EXPECT_EQ(file, commands_.home().home() / ".cache" / "com.tavrinstudio.tavrin" / "screenshot.png");

  auto bytes = read_file(file);
  ASSERT_TRUE(bytes.ok());
  auto png = testing::read_png(*bytes);
  ASSERT_TRUE(png.has_value()) << "not a valid PNG";
  EXPECT_EQ(png->width, static_cast<std::uint32_t>(DesktopSession::kWidth));
  EXPECT_EQ(png->height, static_cast<std::uint32_t>(DesktopSession::kHeight));
  // The red probe window is where it is, the rest is not red.
  const char* inside = png->pixel(probe.x + probe.width / 2, probe.y + probe.height / 2);
  EXPECT_EQ(std::string(inside, 3), std::string("\xff\x00\x00", 3));
  const char* outside = png->pixel(probe.x + probe.width + 5, probe.y + probe.height + 5);
  EXPECT_NE(std::string(outside, 3), std::string("\xff\x00\x00", 3));

  struct stat st{};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second capture replaces the first at the same path.
  auto second = commands_.call("capture_screen");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST_F(Desktop, ClickReachesTheWindowUnderThePointer) {
  auto probe = start_probe();
  int x = probe.x + 123, y = probe.y + 45;
  auto click = commands_.call("simulate_click", {{"x", x}, {"y", y}});
  ASSERT_TRUE(click.ok()) << click.error();
  EXPECT_TRUE(click->is_null());
  std::string want = "button 1 " + std::to_string(x) + " " + std::to_string(y);
  ASSERT_TRUE(testing::eventually([&] { return !probe_->clicks().empty(); }));
  EXPECT_EQ(probe_->clicks(), std::vector<std::string>{want});
}

TEST_F(Desktop, TypingArrivesAsTypedAndLeavesTheKeyboardMapAsItWas) {
  start_probe();
  int mapped_before = mapped_key_codes();
  struct Case {
    std::string text;
    std::string arrives;
  } cases[] = {
      {"He said \"hi\" \\ it's 42% & <ok>", "He said \"hi\" \\ it's 42% & <ok>"},
      // Letters and symbols the US layout has no key for, a line feed, CR LF and a tab.
      {"ünïcødé €😀 Ωμέγα\nline 2\r\nline 3\tend", "ünïcødé €😀 Ωμέγα\nline 2\nline 3\tend"},
  };
  std::string expected;
  for (const auto& c : cases) {
    auto typed = commands_.call("simulate_typing", {{"text", c.text}});
    ASSERT_TRUE(typed.ok()) << typed.error();
    EXPECT_TRUE(typed->is_null());
    expected += c.arrives;
    ASSERT_TRUE(testing::eventually([&] { return probe_->typed().size() >= expected.size(); }))
        << "received so far: " << probe_->typed();
    EXPECT_EQ(probe_->typed(), expected);
  }
  EXPECT_EQ(mapped_key_codes(), mapped_before);
}

}  // namespace
}  // namespace tavrin
