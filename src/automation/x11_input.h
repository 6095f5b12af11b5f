// Synthetic pointer and keyboard input through the XTest extension of the X server.
// Typing looks each character up in the current keyboard map (with Shift where the
// character sits on the shifted level). A character that no key produces (most letters
// outside the layout, symbols, emoji) is typed by mapping a spare key code to it for the
// moment, and every such key code is given back its empty mapping afterwards, after a
// short pause so that the receiving application has read the changed map. Errors are
// display texts. Uses only the connection it is given.
#pragma once


#include <chrono>
#include <optional>
#include <string_view>

#include "automation/x11_display.h"
#include "core/result.h"

namespace tavrin {

// Whether the server offers XTest.
bool xtest_available(X11Display& dpy);
// Moves the pointer to (x, y) on the default screen, then presses and releases the left
// button. Coordinates are passed on unchecked; the server keeps the pointer on screen.
Status xtest_click(X11Display& dpy, int x, int y);
// Types `text` (UTF-8) into whatever has the keyboard focus. Line feeds (and CR LF) are
// Return, tabs Tab; other control characters are skipped. `settle` is how long a
// temporarily mapped key code keeps its character after the last key event.
Status xtest_type(X11Display& dpy, std::string_view text, std::chrono::milliseconds settle);

// The key symbol that types `c`, or nothing for a control character without a key.
std::optional<KeySym> keysym_for_char(char32_t c);

}  // namespace tavrin
