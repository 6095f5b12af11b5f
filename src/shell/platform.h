// Platform information: a fixed record naming the tray region, the tray tooltip and the
// optional features this desktop offers. The web interface adapts its words and switches
// to it; the setup sequence labels the tray from it. Pure; thread-safe.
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
};

// The record for this desktop; linuxSessionType comes from XDG_SESSION_TYPE.
PlatformInfo get_platform_info();
// The camelCase JSON object, keys in declared order, all twelve always present.
OJson to_json(const PlatformInfo& info);

}  // namespace tavrin
