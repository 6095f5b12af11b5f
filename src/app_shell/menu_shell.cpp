/*
 * Builds the menu bar, the tray menu, the About record and the tray icon as plain values. The two
 * menu functions put their lists together from `custom`, `standard` and `separator`, with the
 * labels that depend on the platform taken from `info`. A custom entry is known by its id, which
 * handle_menu_action matches exactly, so an id changed here has to change there too. The icon is
 * drawn from row spans on first use and then kept, while the menus and the About record are made
 * anew on each call.
 */
#include "app_shell/menu_shell.h"

#include <array>
#include <cstdint>

#include "config/build_settings.h"
#include "core/identity.h"

namespace tavrin {
namespace {

// Fills MenuEntry by position: kind, id, label, accelerator. The last three are all strings, so
// reordering those fields in the struct would still compile but swap their contents.
MenuEntry custom(std::string id, std::string label, std::string accel = {}) {
  return {MenuEntry::Kind::Custom, std::move(id), std::move(label), std::move(accel)};
}
MenuEntry standard(StandardItem item, std::string label = {}) {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Standard;
  e.standard = item;
  e.label = std::move(label);
  return e;
}
MenuEntry separator() {
  MenuEntry e;
  e.kind = MenuEntry::Kind::Separator;
  return e;
}
// The domain is turned into a std::string first because a string literal and a string_view have no
// operator+.
std::string visit_label() { return "Visit " + std::string(kMakerDomain); }

// Row spans of the pixel-art mushroom: {row, first column, last column}.
struct Span {
  int row, from, to;
};
constexpr Span kCap[] = {{2, 13, 19}, {3, 9, 23}, {4, 7, 25},  {5, 6, 26},  {6, 5, 27},  {7, 4, 28}, {8, 4, 28},
                         {9, 4, 28},  {10, 4, 28}, {11, 4, 28}, {12, 5, 27}, {13, 7, 25}, {14, 10, 22}};
constexpr Span kPatch[] = {{3, 14, 17}, {4, 12, 19}, {5, 11, 20}, {6, 10, 20}, {7, 9, 19},
                           {8, 9, 17},  {9, 9, 14},  {10, 9, 11}, {11, 9, 9}};

// A row without a span gives false, so neighbours just outside the shape can be asked about
// without a bounds check.
bool in_spans(const Span* spans, std::size_t n, int row, int col) {
  for (std::size_t i = 0; i < n; ++i)
    if (spans[i].row == row && col >= spans[i].from && col <= spans[i].to) return true;
  return false;
}
bool in_cap(int r, int c) { return in_spans(kCap, std::size(kCap), r, c); }
bool in_stem(int r, int c) {
  if (r < 14 || r > 28) return false;
  if (r == 14 || r == 28) return c >= 13 && c <= 19;
  return c >= 12 && c <= 20;
}

std::array<std::uint8_t, 32 * 32 * 4> render_tray_picture() {
  std::array<std::uint8_t, 32 * 32 * 4> px{};
  auto put = [&](int r, int c, std::uint32_t rgb, std::uint8_t a) {
    // Four bytes per pixel, row by row: row 2, column 13 starts at (2 * 32 + 13) * 4 = 308.
    std::uint8_t* p = &px[(r * 32 + c) * 4];
    p[0] = rgb >> 16;
    p[1] = (rgb >> 8) & 0xff;
    p[2] = rgb & 0xff;
    p[3] = a;
  };
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      // The stem is tested first because it overlaps the cap in row 14: the cap spans columns 10
      // to 22 there, but 13 to 19 are drawn as stem.
      if (in_stem(r, c)) {
        put(r, c, 0xF5F0E6, 255);
      } else if (in_cap(r, c)) {
        // A cap pixel is on the edge when one of its four direct neighbours lies outside the cap;
        // at row 3, column 9 the pixel above does, since row 2 starts at column 13.
        bool edge = !in_cap(r - 1, c) || !in_cap(r + 1, c) || !in_cap(r, c - 1) || !in_cap(r, c + 1);
        if (in_spans(kPatch, std::size(kPatch), r, c)) put(r, c, 0xFFFFFF, 220);
        else put(r, c, edge ? 0xB44834 : 0xD2644B, 255);
      }
    }
  }
  return px;
}

}  // namespace

std::vector<Submenu> menu_bar_definition(const PlatformInfo& info) {
  std::vector<Submenu> bar;
  bar.push_back({"Tavrin",
                 {standard(StandardItem::About, "About Tavrin"), custom("visit_website", visit_label() + "…"),
                  separator(), standard(StandardItem::Services), separator(), standard(StandardItem::Hide),
                  standard(StandardItem::HideOthers), standard(StandardItem::ShowAll), separator(),
                  custom("quit", "Quit Tavrin", "CmdOrCtrl+Q")}});
  bar.push_back({"File",
                 {custom("new_chat", "New Chat", "CmdOrCtrl+N"), separator(),
                  custom("show_overlay", "Show Tavrin", std::string(kGlobalShortcut)),
                  custom("hide_to_tray", info.hide_to_tray_label, "CmdOrCtrl+W"), separator(),
                  custom("open_knowledge", "Knowledge & Skills…"), custom("open_settings", "Settings…", "CmdOrCtrl+,")}});
  bar.push_back({"Edit",
                 {standard(StandardItem::Undo), standard(StandardItem::Redo), separator(), standard(StandardItem::Cut),
                  standard(StandardItem::Copy), standard(StandardItem::Paste), separator(),
                  standard(StandardItem::SelectAll)}});
  bar.push_back({"View",
                 {custom("mode_panel", info.panel_mode_menu_label), custom("mode_floating", "Pop Out (Floating)"),
                  custom("mode_windowed", "Windowed"), custom("mode_fullscreen", "Fullscreen"), separator(),
                  custom("toggle_overlay", "Toggle Visibility"), separator(), custom("cycle_theme", "Cycle Theme")}});
  // The same id and accelerator as in the File menu, so both entries run one action.
  bar.push_back({"Window",
                 {custom("hide_to_tray", info.hide_to_tray_label, "CmdOrCtrl+W"), separator(),
                  standard(StandardItem::Minimize)}});
  bar.push_back({"Help", {custom("visit_website_help", visit_label()), standard(StandardItem::About, "About Tavrin")}});
  return bar;
}

std::vector<MenuEntry> tray_menu_definition(const PlatformInfo& info) {
  // About is a custom entry here and sends the id "about", whereas the menu bar uses the
  // platform's own About command.
  return {custom("show", "🦙 Show " + info.tray_region_label),
          custom("mode_floating", "Pop Out Window"),
          custom("settings", "🍄 Settings"),
          separator(),
          custom("visit_website", visit_label()),
          custom("about", "About Tavrin"),
          separator(),
          custom("quit", "Quit Tavrin")};
}

AboutMetadata about_metadata() {
  return {std::string(kProductName), std::string(kPackageVersion), "© " + std::string(kPackageAuthors),
          std::string(kMakerWebsite) + "\n\n🦙 Local llama models · 🍄 Desktop assistant"};
}

RgbaIcon tray_picture() {
  // Static, so the span returned below stays valid after the call; the language makes this first
  // initialisation safe across threads.
  static const auto pixels = render_tray_picture();
  return {32, 32, std::span<const std::uint8_t>(pixels.data(), pixels.size())};
}

}  // namespace tavrin
