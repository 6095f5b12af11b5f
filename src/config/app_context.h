// The application context: the one record in which the compiled-in configuration reaches
// the desktop at start — identity and package information, the main window's definition,
// the security settings and permission set, the updater settings, the embedded asset
// table (reached only through its look-up functions) and the default window icon. Built
// once by build_app_context on the start-up thread and never changed; safe to read from
// any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/embedded_assets.h"
#include "config/window_config.h"

namespace tavrin {

struct UpdaterSettings {
  bool active = true;
  bool dialog = false;
  std::vector<std::string> endpoints;
  std::string public_key;
};

struct AppContext {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::vector<WindowDefinition> windows;  // exactly the main window
  PermissionSet permissions;
  UpdaterSettings updater;
  EmbeddedAssetTable assets;
  RgbaIcon default_icon;

  const WindowDefinition& main_window() const { return windows.front(); }
};

// From the embedded asset table and default icon the program links in.
AppContext build_app_context(EmbeddedAssetTable assets, RgbaIcon default_icon);

}  // namespace tavrin
