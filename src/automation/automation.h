// Acting on the desktop: a silent screenshot into the cache folder, a left click at a
// screen position and typing a text into the focused application. Each step goes through
// the X server first (the root window's image, XTest events) and, for input, falls back
// to the xdotool program. Errors are the plain message texts the page shows. No approval
// gate: callers decide. Runs on the calling thread and waits for any helper program.
#pragma once

#include <chrono>
#include <string>

#include "core/result.h"

namespace tavrin {

struct AutomationOptions {
  std::string fallback_program = "xdotool";
  std::chrono::milliseconds fallback_timeout{5000};  // typing adds a little per character
  // How long a key code borrowed for typing keeps its character after the last key.
  std::chrono::milliseconds typing_settle{250};
};

// Writes the whole screen to "screenshot.png" in the application's cache folder
// (replacing the last one) and gives that path.
Result<std::string> capture_screen();

Status simulate_click(int x, int y, const AutomationOptions& options = {});
Status simulate_typing(const std::string& text, const AutomationOptions& options = {});

// Whether this process may send synthetic input: on X11 every client of the display may,
// so this is true exactly when the display is reachable and offers XTest.
bool input_permission_granted();

}  // namespace tavrin
