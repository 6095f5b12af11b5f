// What the menu bar, the tray menu, the About box and the tray icon contain, as plain
// data: submenus, items with their ids, labels and accelerators, the About metadata and
// the tray picture. The desktop layer renders these; nothing here touches a toolkit.
// Built fresh on each call; pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_shell/platform.h"
#include "config/embedded_assets.h"

namespace tavrin {

inline constexpr std::string_view kMakerDomain = "tavrinstudio.com";
inline constexpr std::string_view kMakerWebsite = "https://tavrinstudio.com";
// The global shortcut, in the menus' accelerator notation.
inline constexpr std::string_view kGlobalShortcut = "CmdOrCtrl+Shift+Space";

// Commands the platform carries out itself; they send no id.
enum class StandardItem { About, Services, Hide, HideOthers, ShowAll, Undo, Redo, Cut, Copy, Paste, SelectAll, Minimize };

struct MenuEntry {
  enum class Kind { Custom, Standard, Separator };
  Kind kind = Kind::Custom;
  std::string id;           // custom items only
  std::string label;        // empty: the platform's default label (standard items)
  std::string accelerator;  // empty: none (custom) or the platform default (standard)
  StandardItem standard = StandardItem::About;
};

struct Submenu {
  std::string label;
  std::vector<MenuEntry> entries;
};

struct AboutMetadata {
  std::string name;
  std::string version;
  std::string copyright;
  std::string credits;
};

// The six submenus of the menu bar, in order; the panel and hide items are labelled from
// `info`.
std::vector<Submenu> menu_bar_definition(const PlatformInfo& info);
// The eight entries of the tray menu; the show item is labelled from `info`.
std::vector<MenuEntry> tray_menu_definition(const PlatformInfo& info);
// The About box's record; its version is the package version.
AboutMetadata about_metadata();
// The 32 x 32 RGBA mushroom shown in the tray; it is also the window's and the launcher's
// icon, drawn at the sizes below.
RgbaIcon tray_picture();
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

}  // namespace tavrin
