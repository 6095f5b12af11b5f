// The pure parts of the desktop-context code: which key symbol types a character, how
// the active-window record is built, how a process is named, the PNG encoder, and the
// helper-program runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/child_run.h"
#include "automation/desktop_context.h"
#include "automation/png_encode.h"
#include "automation/x11_input.h"
#include "automation/png_reader.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

// Printable Latin-1 characters are their own key symbol, and other characters become 0x01000000
// plus the code point, so U+20AC gives 0x10020ac. Line feed and carriage return share Return. The
// bell, delete, 0x85 and a lone surrogate must give nothing.
TEST(KeysymForChar, MapsCharactersToTheSymbolsThatTypeThem) {
  struct Case {
    char32_t c;
    std::optional<KeySym> sym;
  } cases[] = {
      {U'a', 0x61},         {U'"', 0x22},          {U'\\', 0x5c},        {U' ', 0x20},
      {U'é', 0xe9},         {U'ÿ', 0xff},          {U'€', 0x10020ac},    {U'😀', 0x101f600},
      {U'\n', XK_Return},   {U'\r', XK_Return},    {U'\t', XK_Tab},      {U'\b', XK_BackSpace},
      {U'\a', std::nullopt}, {0x7f, std::nullopt}, {0x85, std::nullopt}, {0xd800, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(keysym_for_char(c.c), c.sym) << "U+" << std::hex << static_cast<unsigned>(c.c);
}

// The app name loses its leading blanks and the title its trailing ones, while blanks at the front
// of the title survive. A blank title counts as present and becomes empty; the Unknown texts
// replace a missing value.
TEST(ActiveWindowInfo, TrimsOuterEdgesAndFillsWhatIsMissing) {
  struct Case {
    std::optional<std::string_view> app, title;
    std::string want_app, want_title;
  } cases[] = {
      {"Finder", "Documents", "Finder", "Documents"},
      {"Terminal", " ", "Terminal", ""},
      {"  xterm", "  two  words  ", "xterm", "  two  words"},
      // A title holding the old separator stays whole.
      {"code", "a ||| b", "code", "a ||| b"},
      {"code", std::nullopt, "code", "Unknown Window"},
      {std::nullopt, std::nullopt, "Unknown", "Unknown Window"},
  };
  for (const auto& c : cases) {
    ActiveWindowInfo info = make_active_window_info(c.app, c.title);
    EXPECT_EQ(info.app_name, c.want_app);
    EXPECT_EQ(info.window_title, c.want_title);
    EXPECT_EQ(info.os, "linux");
  }
  EXPECT_EQ(dump_compact(to_json(make_active_window_info("a", "b"))),
            R"({"app_name":"a","os":"linux","window_title":"b"})");
}

// The kernel keeps at most 15 bytes of a name in comm. The rest comes from the base name of the
// first cmdline argument if that begins with what comm holds: `gnome-terminal-` grows to
// `gnome-terminal-server`, but `python3` does not extend `python3-long-na`, so comm stands.
TEST(ProcessName, CompletesNamesTheKernelCutShort) {
  testing::TempDir proc;
  auto fake = [&](int pid, const std::string& comm, const std::string& cmdline) {
    auto dir = proc.path() / std::to_string(pid);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "comm") << comm;
    std::ofstream(dir / "cmdline") << cmdline;
  };
  using namespace std::string_literals;
  // The s suffix keeps the NUL bytes that separate arguments in cmdline; a plain literal would end
  // at the first one.
  fake(10, "openbox\n", "openbox\0--sm-disable\0"s);
  fake(11, "gnome-terminal-\n", "/usr/libexec/gnome-terminal-server\0"s);
  fake(12, "python3-long-na\n", "/usr/bin/python3\0/opt/tool.py\0"s);  // set by the program
  fake(13, "exactly15chars_\n", "exactly15chars_\0"s);

  EXPECT_EQ(process_name(10, proc.path()), "openbox");
  EXPECT_EQ(process_name(11, proc.path()), "gnome-terminal-server");
  EXPECT_EQ(process_name(12, proc.path()), "python3-long-na");
  EXPECT_EQ(process_name(13, proc.path()), "exactly15chars_");
  EXPECT_EQ(process_name(99, proc.path()), "");
  EXPECT_EQ(process_name(0, proc.path()), "");
  // At 23 bytes this name is longer than comm can hold, so completion is also checked on a live
  // process.
  EXPECT_EQ(process_name(getpid()), "tavrin_automation_tests");  // the real /proc
}

TEST(PngEncode, WritesAnImageThatDecodesToTheSamePixels) {
  // Rows that favour different filters: flat, a horizontal ramp, noise, a copy of the row above.
  const std::uint32_t w = 37, h = 9;
  std::string rgb;
  std::uint32_t seed = 7;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        seed = seed * 1103515245 + 12345;
        // Rows cycle by y % 4. The ramp peaks at 36 * 7 + 2 = 254, so it never wraps, and the copy
        // row first occurs at y = 3, so the row it reads is already complete in rgb.
        unsigned char v = y % 4 == 0 ? 200 : y % 4 == 1 ? static_cast<unsigned char>(x * 7 + ch)
                        : y % 4 == 2 ? static_cast<unsigned char>(seed >> 16)
                                     : static_cast<unsigned char>(rgb[(y - 1) * w * 3 + x * 3 + ch]);
        rgb.push_back(static_cast<char>(v));
      }
    }
  }
  auto png = encode_png_rgb(w, h, rgb);
  ASSERT_TRUE(png.ok()) << png.error();
  auto img = testing::read_png(*png);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, w);
  EXPECT_EQ(img->height, h);
  EXPECT_EQ(img->rgb, rgb);
}

TEST(PngEncode, RefusesPixelDataOfTheWrongSize) {
  // Two by two pixels need 2 * 2 * 3 = 12 bytes, so 11 is one short.
  EXPECT_FALSE(encode_png_rgb(2, 2, std::string(11, '\0')).ok());
  EXPECT_FALSE(encode_png_rgb(0, 2, "").ok());
}

TEST(ChildRun, CollectsOutputAndExitStatus) {
  auto run = run_child({"sh", "-c", "printf out; printf err >&2; exit 3"}, std::chrono::seconds(10));
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err");
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->succeeded());
}

TEST(ChildRun, ReportsAProgramThatCannotStart) {
  auto run = run_child({"tavrin-no-such-program"}, std::chrono::seconds(10));
  // A failed start is an error of the call itself, with the system's text for the cause. A
  // non-zero exit or a time-out comes back inside an ok result instead.
  ASSERT_FALSE(run.ok());
  EXPECT_EQ(run.error(), "No such file or directory");
}

TEST(ChildRun, KillsAProgramThatOutlivesItsTimeOut) {
  auto run = run_child({"sleep", "30"}, std::chrono::milliseconds(50));
  ASSERT_TRUE(run.ok());
  EXPECT_TRUE(run->timed_out);
  EXPECT_FALSE(run->succeeded());
}

TEST(ChildRun, PassesNoSecretsInTheEnvironment) {
  setenv("OPENAI_API_KEY", "sk-test-secret", 1);
  auto run = run_child({"env"}, std::chrono::seconds(10));
  // Unset before the assertions, because a failing ASSERT returns at once and would leave the
  // variable set for later tests.
  unsetenv("OPENAI_API_KEY");
  ASSERT_TRUE(run.ok());
  // The variable was set in this process, so its absence shows that the child does not simply
  // inherit the environment; HOME and PATH must still reach it.
  EXPECT_EQ(run->out.find("sk-test-secret"), std::string::npos);
  EXPECT_NE(run->out.find("HOME="), std::string::npos);
  EXPECT_NE(run->out.find("PATH="), std::string::npos);
}

}  // namespace
}  // namespace tavrin
