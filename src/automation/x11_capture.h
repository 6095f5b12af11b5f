// Reads the whole X11 screen (the root window's image) as 8-bit RGB. Handles every
// true-colour or direct-colour visual by its channel masks. Errors are display texts.
// Uses only the connection it is given.
#pragma once

#include <cstdint>
#include <string>

#include "automation/x11_display.h"
#include "core/result.h"

namespace tavrin {

struct RgbImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string pixels;  // width * height * 3 bytes, rows top to bottom
};

Result<RgbImage> grab_root_window(X11Display& dpy);

}  // namespace tavrin
