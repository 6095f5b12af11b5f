/*
 * Checks the menu bar, tray menu, about box and tray picture as plain data, with no window or
 * desktop running. The menu definitions are functions of a PlatformInfo, so a test can pass the
 * running platform's info or an altered copy and compare the entries that come back. The picture
 * is checked pixel by pixel from its RGBA bytes.
 */
#include "app_shell/menu_shell.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "config/build_settings.h"

namespace tavrin {
namespace {

// Flattens both menus into one list, bar first and then tray. An action offered in both places
// appears twice here, so callers that want distinct actions must remove duplicates by id.
std::vector<MenuEntry> all_custom_items() {
  std::vector<MenuEntry> out;
  for (const auto& sub : menu_bar_definition(get_platform_info()))
    for (const auto& e : sub.entries)
      if (e.kind == MenuEntry::Kind::Custom) out.push_back(e);
  for (const auto& e : tray_menu_definition(get_platform_info()))
    if (e.kind == MenuEntry::Kind::Custom) out.push_back(e);
  return out;
}

TEST(MenuShell, BarHasSixSubmenusAndSeventeenIdsInAll) {
  std::vector<std::string> labels;
  for (const auto& sub : menu_bar_definition(get_platform_info())) labels.push_back(sub.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Tavrin", "File", "Edit", "View", "Window", "Help"}));
  // The set folds repeated ids together: "quit" is in the bar and in the tray but counts once
  // towards the 17.
  std::set<std::string> ids;
  for (const auto& e : all_custom_items()) ids.insert(e.id);
  EXPECT_EQ(ids.size(), 17u);
}

TEST(MenuShell, SharedIdsKeepTheirAcceleratorsAndTheTrayHasNone) {
  // Label and accelerator are joined into one string per bar item and gathered by id. A
  // one-element set therefore proves that the copies agree, as for hide_to_tray under File and
  // Window, and a missing id gives an empty set, which fails too.
  std::map<std::string, std::set<std::string>> accels;
  for (const auto& sub : menu_bar_definition(get_platform_info()))
    for (const auto& e : sub.entries)
      if (e.kind == MenuEntry::Kind::Custom) accels[e.id].insert(e.label + "|" + e.accelerator);
  EXPECT_EQ(accels["hide_to_tray"], std::set<std::string>{"Hide to Tray|CmdOrCtrl+W"});
  EXPECT_EQ(accels["show_overlay"], std::set<std::string>{"Show Tavrin|" + std::string(kGlobalShortcut)});
  EXPECT_EQ(accels["quit"], std::set<std::string>{"Quit Tavrin|CmdOrCtrl+Q"});
  EXPECT_EQ(accels["open_settings"], std::set<std::string>{"Settings…|CmdOrCtrl+,"});
  auto tray = tray_menu_definition(get_platform_info());
  // Fatal on a mismatch, because the checks below index up to tray[7].
  ASSERT_EQ(tray.size(), 8u);
  for (const auto& e : tray) EXPECT_TRUE(e.accelerator.empty()) << e.id;
  EXPECT_EQ(tray[1].label, "Pop Out Window");
  EXPECT_EQ(tray[7].id, "quit");
  EXPECT_EQ(tray[4].label, "Visit " + std::string(kMakerDomain));
}

// The panel item and both hide items take the platform's words: this desktop's tray, or
// the menu bar where the platform has one.
TEST(MenuShell, PanelAndHideItemsUseThePlatformsWords) {
  // A copy of the running platform's info with three fields replaced, so the menu bar wording is
  // tested on a tray desktop as well.
  PlatformInfo mac = get_platform_info();
  mac.os = "macos";
  mac.panel_mode_menu_label = "Menu Bar Panel";
  mac.hide_to_tray_label = "Hide to Menu Bar";
  struct Case {
    PlatformInfo info;
    const char* panel;
    const char* hide;
  } cases[] = {{get_platform_info(), "Tray Panel", "Hide to Tray"}, {mac, "Menu Bar Panel", "Hide to Menu Bar"}};
  for (const auto& c : cases) {
    // Labels are kept in bar order with their submenu's name, so the File entry must come before
    // the Window one.
    std::map<std::string, std::vector<std::string>> labels;
    for (const auto& sub : menu_bar_definition(c.info))
      for (const auto& e : sub.entries)
        if (e.kind == MenuEntry::Kind::Custom) labels[e.id].push_back(sub.label + ": " + e.label);
    EXPECT_EQ(labels["mode_panel"], std::vector<std::string>{std::string("View: ") + c.panel}) << c.info.os;
    EXPECT_EQ(labels["hide_to_tray"],
              (std::vector<std::string>{std::string("File: ") + c.hide, std::string("Window: ") + c.hide}))
        << c.info.os;
  }
}

TEST(MenuShell, AboutNamesThePackageVersionAndCredits) {
  auto about = about_metadata();
  EXPECT_EQ(about.name, "Tavrin");
  EXPECT_EQ(about.version, kPackageVersion);
  // A literal next to the constant: a new package version has to be entered here too.
  EXPECT_EQ(about.version, "0.2.0-1");
  EXPECT_EQ(about.credits, std::string(kMakerWebsite) + "\n\n🦙 Local llama models · 🍄 Desktop assistant");
}

TEST(MenuShell, TrayPictureIsTheMushroom) {
  RgbaIcon pic = tray_picture();
  // These three are fatal since the loop reads raw bytes: 32 * 32 pixels * 4 bytes = 4096.
  ASSERT_EQ(pic.width, 32u);
  ASSERT_EQ(pic.height, 32u);
  ASSERT_EQ(pic.rgba.size(), 4096u);
  int transparent = 0, opaque = 0, patch = 0;
  for (std::size_t i = 0; i < 1024; ++i) {
    const std::uint8_t* p = &pic.rgba[i * 4];
    if (p[3] == 0) {
      ++transparent;
      // A fully transparent pixel must carry no leftover colour; the OR is zero just when the
      // three channels are.
      EXPECT_EQ(p[0] | p[1] | p[2], 0);
    } else if (p[3] == 255) {
      ++opaque;
    } else if (p[3] == 220) {
      ++patch;
    }
  }
  // 635 + 326 + 63 = 1024, the whole picture, so no pixel may have an alpha other than 0, 220 or
  // 255.
  EXPECT_EQ(transparent, 635);
  EXPECT_EQ(opaque, 326);
  EXPECT_EQ(patch, 63);
  auto rgb = [&](int row, int col) {
    // Rows are stored one after another: row 20, column 16 starts at byte (20 * 32 + 16) * 4 =
    // 2624.
    const std::uint8_t* p = &pic.rgba[(row * 32 + col) * 4];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  EXPECT_EQ(rgb(20, 16), 0xF5F0E6);  // stem
  EXPECT_EQ(rgb(7, 4), 0xB44834);    // cap outline at its widest
  EXPECT_EQ(rgb(10, 20), 0xD2644B);  // cap fill
}

}  // namespace
}  // namespace tavrin
