// The main window's definition, compiled in: label, page, title, first size and limits
// (logical points), and the flags it is created with, and its permission set over the
// app shell's built-in calls (page_security.h checks a call against it). The desktop creates
// the window from it, hidden, before the setup sequence; the display modes take over from
// there. Values not listed take the toolkit's defaults. Constants only; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct LogicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct WindowDefinition {
  std::string_view label;
  std::string_view page;   // resolved against the embedded interface
  std::string_view title;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
  LogicalSize max_inner_size;
  bool visible = false;
  bool decorations = true;
  bool always_on_top = false;
  bool resizable = true;
  bool focus = true;
  bool overlay_title_bar = false;  // the page draws its own title bar
  bool hidden_title = false;
  std::int32_t buttons_x = 0, buttons_y = 0;  // window-control buttons from the top-left
  bool file_drop = true;
};

inline constexpr std::string_view kMainWindowLabel = "main";

WindowDefinition main_window_definition();

// A window's permission set over the built-in calls.
struct PermissionSet {
  std::string window;
  std::vector<std::string> granted;  // built-in command names (without the prefix)
  bool local_pages_only = true;
};
PermissionSet main_window_permissions();

}  // namespace tavrin
