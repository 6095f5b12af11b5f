#include "app_shell/setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <random>

#include "app_shell/app_shell_fixture.h"
#include "app_shell/backend_setup.h"
#include "app_shell/platform.h"
#include "app_shell/window_manager.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "storage/chat_history.h"
#include "storage/killed_saver.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

using testing::AppShellFixture;

struct Recorder {
  std::vector<std::string> calls;
  Status shortcut = {}, menu_bar = {};
  Result<bool> tray = true;  // a tray host shows the icon
  std::optional<TrayIconSpec> tray_spec;
  std::vector<Submenu> bar;
  AboutMetadata about;

  SetupSurfaces surfaces() {
    return {[this](const std::string& accel) {
              calls.push_back("shortcut " + accel);
              return shortcut;
            },
            [this](const std::vector<Submenu>& b, const AboutMetadata& a) {
              calls.push_back("menu bar");
              bar = b;
              about = a;
              return menu_bar;
            },
            [this](const TrayIconSpec& t) {
              calls.push_back("tray");
              tray_spec = t;
              return tray;
            }};
  }
};

// The default window icon stands in for a tray picture that could not be drawn; the tray
// draws its own, so a stand-in of another size shows which one was used.
Status setup(AppShellFixture& f, Recorder& r) {
  static const RgbaIcon kFallbackIcon{16, 16, {}};
  return run_setup_sequence(f.app_shell, f.state.window, f.state.tray, f.state.agent_settings, r.surfaces(),
                            kFallbackIcon);
}

TEST(Setup, InstallsShortcutMenusTrayThenHidesThePanel) {
  testing::ScratchHome home;
  AppShellFixture f({{0, 0}, {1920, 1080}, 1.0});
  Recorder r;
  ASSERT_TRUE(setup(f, r).ok());
  EXPECT_EQ(r.calls, (std::vector<std::string>{"shortcut CmdOrCtrl+Shift+Space", "menu bar", "tray"}));
  ASSERT_TRUE(r.tray_spec.has_value());
  PlatformInfo info = get_platform_info();
  EXPECT_EQ(r.tray_spec->tooltip, info.tray_tooltip);
  EXPECT_EQ(r.tray_spec->menu.front().label, "🦙 Show " + info.tray_region_label);
  EXPECT_FALSE(r.tray_spec->menu_on_left_click);
  EXPECT_FALSE(r.tray_spec->template_rendering);
  EXPECT_EQ(r.tray_spec->picture.width, 32u);
  EXPECT_EQ(r.bar.size(), 6u);
  EXPECT_EQ(r.about.version, "0.2.0-1");

  auto w = f.app_shell.window_snapshot();
  EXPECT_FALSE(w.visible);
  EXPECT_EQ(w.size.width, 600u);
  EXPECT_EQ(w.position.x, 660);
  EXPECT_EQ(w.position.y, 28);
  EXPECT_EQ(w.policy, ActivationPolicy::Accessory);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
  EXPECT_FALSE(f.state.tray.host_missing);
}

// Without a tray host nothing would lead to the window: it is shown as the panel at its
// default place (centred at the top, below the inset), and the tray state says why.
TEST(Setup, WithoutATrayHostThePanelIsShown) {
  testing::ScratchHome home;
  AppShellFixture f({{0, 0}, {1920, 1080}, 1.0});
  Recorder r;
  r.tray = false;
  ASSERT_TRUE(setup(f, r).ok());
  auto w = f.app_shell.window_snapshot();
  EXPECT_TRUE(w.visible);
  EXPECT_TRUE(w.focused);
  EXPECT_EQ(w.size.width, 600u);
  EXPECT_EQ(w.size.height, 920u);
  EXPECT_EQ(w.position.x, 660);
  EXPECT_EQ(w.position.y, 28);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_EQ(w.policy, ActivationPolicy::Accessory);
  EXPECT_EQ(get_window_mode(f.state.window), "panel");
  EXPECT_TRUE(f.state.tray.host_missing);
}

TEST(Setup, ATakenShortcutIsIgnored) {
  testing::ScratchHome home;
  AppShellFixture f;
  Recorder r;
  r.shortcut = Err_("taken");
  EXPECT_TRUE(setup(f, r).ok());
  EXPECT_EQ(r.calls.size(), 3u);
}

TEST(Setup, MenuOrTrayFailuresEndTheSequenceBeforeThePanel) {
  for (bool menu_fails : {true, false}) {
    testing::ScratchHome home;
    AppShellFixture f;
    Recorder r;
    if (menu_fails) r.menu_bar = Err_("cannot build");
    else r.tray = Err_("cannot build");
    auto s = setup(f, r);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "cannot build");
    EXPECT_EQ(r.calls.size(), menu_fails ? 2u : 3u);
    EXPECT_TRUE(f.app_shell.events.empty());  // panel mode never applied
    EXPECT_EQ(f.app_shell.window_snapshot().policy, ActivationPolicy::Regular);
  }
}


// Start-up removes the temporary files of saves that were killed (here a chat store copy
// cut off midway) from the program's own folders, and nothing else: not a temporary file
// whose writer is alive, not a link, a folder or another name, not the user's knowledge
// files.
TEST(Setup, StartUpRemovesTheTemporaryFilesOfKilledSavesOnly) {
  testing::ScratchHome home;
  const fs::path data = home.data_dir();
  const fs::path chats = chats_dir().value();
  ChatStore store{1, "c", {ChatSession{"c", "t", 1, 1, {}}}};
  for (int i = 0; i < 300; ++i) store.sessions[0].messages.push_back({"user", std::string(5000, 'a'), {}, {}});
  ASSERT_TRUE(save_store(chats, store).ok());
  auto left_behind = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(chats))
      if (is_temp_file_name(e.path().filename().string())) found.push_back(e.path());
    return found;
  };
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 200 && left_behind().empty(); ++attempt)
    ASSERT_NO_FATAL_FAILURE(testing::kill_a_saver_midway([&](int) { return save_store(chats, store).ok(); }, random));
  const std::vector<fs::path> killed = left_behind();
  ASSERT_FALSE(killed.empty()) << "no kill landed inside a save";

  auto put = [](const fs::path& p) { ASSERT_TRUE(write_file_atomic(p, "x").ok()); };
  const fs::path cache = app_cache_dir().value();
  const fs::path stale[] = {data / "agent-settings.json.fedcba9876543210.tmp",
                            cache / "screenshot.png.00000000000000ff.tmp",
                            data / "knowledge" / "manifest.json.0123456789abcdef.tmp"};
  for (const auto& p : stale) put(p);
  const fs::path kept[] = {data / "notes.tmp", data / ".0123456789abcdef.tmp", chats / "x.0123456789ABCDEF.tmp",
                           chats / "x.0123456789abcde.tmp", data / "knowledge" / "uploads" / "mine.0123456789abcdef.tmp",
                           chats / "link.0123456789abcdef.tmp", chats / "dir.0123456789abcdef.tmp",
                           chats / "live.0123456789abcdef.tmp"};
  for (const auto& p : {kept[0], kept[1], kept[2], kept[3], kept[4], kept[7]}) put(p);
  fs::create_symlink(data / "notes.tmp", kept[5]);
  fs::create_directory(kept[6]);
  Fd live(::open(kept[7].c_str(), O_RDONLY | O_CLOEXEC));  // a writer still at work
  ASSERT_EQ(::flock(live.get(), LOCK_EX), 0);

  AgentSettingsState settings;
  run_backend_setup(settings);
  for (const auto& p : killed) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_TRUE(load_store(chats).ok());
}

}  // namespace
}  // namespace tavrin
