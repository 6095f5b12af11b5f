#include "app_shell/platform.h"

#include <cstdlib>

namespace tavrin {

PlatformInfo get_platform_info() {
  PlatformInfo p;
  p.os = "linux";
  p.tray_region_label = "System tray";
  p.panel_mode_menu_label = "Tray Panel";
  p.hide_to_tray_label = "Hide to Tray";
  p.tray_tooltip = "Tavrin — click to open panel from the system tray";
  // The panel and the floating window are undecorated and the page draws its own title bar
  // with the buttons; the windowed mode has the window manager's frame, whose buttons
  // stand in for the page's.
  p.uses_overlay_titlebar = true;
  p.hide_in_app_titlebar_when_windowed = false;
  p.supports_active_window_context = true;  // EWMH properties of the X server
  p.supports_clipboard_context = true;      // xclip
  p.supports_accessibility_settings = false;  // X11 needs no accessibility grant
  if (const char* t = std::getenv("XDG_SESSION_TYPE")) p.linux_session_type = std::string(t);
  // Status-notifier hosts open the item's menu on a left click.
  p.tray_left_click_opens_menu = true;
  p.hide_window_buttons_when_windowed = true;
  return p;
}

OJson to_json(const PlatformInfo& p) {
  OJson j = OJson::object();
  j["os"] = p.os;
  j["trayRegionLabel"] = p.tray_region_label;
  j["panelModeMenuLabel"] = p.panel_mode_menu_label;
  j["hideToTrayLabel"] = p.hide_to_tray_label;
  j["trayTooltip"] = p.tray_tooltip;
  j["usesOverlayTitlebar"] = p.uses_overlay_titlebar;
  j["hideInAppTitlebarWhenWindowed"] = p.hide_in_app_titlebar_when_windowed;
  j["supportsActiveWindowContext"] = p.supports_active_window_context;
  j["supportsClipboardContext"] = p.supports_clipboard_context;
  j["supportsAccessibilitySettings"] = p.supports_accessibility_settings;
  j["linuxSessionType"] = p.linux_session_type ? OJson(*p.linux_session_type) : OJson(nullptr);
  j["trayLeftClickOpensMenu"] = p.tray_left_click_opens_menu;
  j["hideWindowButtonsWhenWindowed"] = p.hide_window_buttons_when_windowed;
  j["trayHostMissing"] = p.tray_host_missing;
  return j;
}

}  // namespace tavrin
