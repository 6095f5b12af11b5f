// What the doors to the main window do: a tray-icon event stores where the icon is and,
// on a released left click, toggles the window; a shortcut press toggles it with the last
// anchor; a menu item's id (from the menu bar or the tray menu) runs its action once; a
// second start of the program brings the window forward.
// None of these report a failure. Called on the main thread by the desktop layer; safe
// from any thread, since window operations go through the AppShell seam.
#pragma once

#include <string_view>

#include "app_shell/lifecycle.h"
#include "app_shell/window_manager.h"

namespace tavrin {

struct TrayIconEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  bool button_up = true;   // clicks only: the button was released
  double x = 0, y = 0;     // pointer position, physical screen pixels
};

// What the doors reach: the seam and the app shell's own three states.
struct WindowDoors {
  AppShell& app_shell;
  WindowRuntimeState& window;
  AppTrayState& tray;
  AppLifecycleState& lifecycle;
};

void handle_tray_icon_event(const WindowDoors& doors, const TrayIconEvent& event);
void handle_global_shortcut(const WindowDoors& doors, bool pressed);
// A hidden window is shown as the shortcut shows it (the panel, with the last anchor); a
// shown one keeps its mode and gets the focus.
void handle_second_launch(const WindowDoors& doors);
// Exact, case-sensitive ids; an unknown id does nothing.
void handle_menu_action(const WindowDoors& doors, std::string_view id);

}  // namespace tavrin
