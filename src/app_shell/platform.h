// Platform information: a fixed record naming the tray region, the tray tooltip and the
// optional features this desktop offers. The web interface adapts its words and switches
// to it; the setup sequence labels the tray and the menus from it. Pure; thread-safe.
// `tray_host_missing` is the one fact of the running session: get_platform_info leaves it
// false, and the command that hands the record to the page fills it from the tray state.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"

namespace tavrin {

struct PlatformInfo {
  std::string os;
  std::string tray_region_label;
  std::string panel_mode_menu_label;
  std::string hide_to_tray_label;
  std::string tray_tooltip;
  bool uses_overlay_titlebar = false;
  bool hide_in_app_titlebar_when_windowed = false;
  bool supports_active_window_context = false;
  bool supports_clipboard_context = false;
  bool supports_accessibility_settings = false;
  std::optional<std::string> linux_session_type;
  bool tray_left_click_opens_menu = false;
  // The page leaves out its own minimise, maximise and close buttons in the windowed mode,
  // where the window manager's frame draws them.
  bool hide_window_buttons_when_windowed = false;
  // No tray host showed the icon at start (so the window was shown instead).
  bool tray_host_missing = false;
};

// The record for this desktop; linuxSessionType comes from XDG_SESSION_TYPE.
PlatformInfo get_platform_info();
// The camelCase JSON object, keys in declared order, all fourteen always present.
OJson to_json(const PlatformInfo& info);

}  // namespace tavrin
