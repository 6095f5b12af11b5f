/*
 * Carries out the desktop actions by chaining the X11 helpers and turning their failures into
 * message texts. A screenshot passes from an open display through the pixel grab and the PNG
 * encoder to an atomic file write, and the first step that fails ends it. Click and typing drop
 * the XTest error and go on to the fallback program, so their final text is a general one. No
 * state is kept between calls.
 */
#include "automation/automation.h"

#include "core/child_run.h"
#include "automation/png_encode.h"
#include "automation/x11_capture.h"
#include "automation/x11_display.h"
#include "automation/x11_input.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace tavrin {
namespace {

Result<std::string> grab_screen_png() {
  X11Display dpy = TRY(open_x11_display());
  RgbImage image = TRY(grab_root_window(dpy));
  return encode_png_rgb(image.width, image.height, image.pixels);
}

// True only when run_child gave a result and that run counts as succeeded. The ok() test must come
// first, because run is dereferenced after it.
bool fallback_succeeds(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  auto run = run_child(argv, timeout);
  return run.ok() && run->succeeded();
}

}  // namespace

Result<std::string> capture_screen() {
  auto dir = app_cache_dir();
  if (!dir) return Err{"Failed to get app cache directory: " + dir.error()};
  if (Status made = ensure_dir(*dir); !made)
    return Err{"Failed to create cache directory: " + made.error()};
  fs::path file = *dir / "screenshot.png";
  std::string path = utf8_lossy(file.native());

  auto png = grab_screen_png();
  if (!png) return Err{"Failed to capture the X11 screen: " + png.error()};
  if (Status written = write_file_atomic(file, *png); !written)
    return Err{"Failed to write the screenshot: " + written.error()};
  return path;
}

Status simulate_click(int x, int y, const AutomationOptions& options) {
  // The connection belongs to this if statement, so it is closed before the fallback program
  // starts.
  if (auto dpy = open_x11_display(); dpy.ok() && xtest_click(*dpy, x, y).ok()) return ok_status();
  // "--" keeps a negative coordinate from reading as an option.
  if (fallback_succeeds({options.fallback_program, "mousemove", "--", std::to_string(x),
                         std::to_string(y), "click", "1"},
                        options.fallback_timeout))
    return ok_status();
  return Err{"XTest click failed, and " + options.fallback_program +
             " click fallback failed (likely no X display is reachable)"};
}

Status simulate_typing(const std::string& text, const AutomationOptions& options) {
  if (auto dpy = open_x11_display(); dpy.ok() && xtest_type(*dpy, text, options.typing_settle).ok())
    return ok_status();
  // The allowance grows with the text: with the default options, 100 characters give 5000 + 20 *
  // 100 = 7000 ms.
  auto timeout = options.fallback_timeout + std::chrono::milliseconds(20) * char_count(text);
  if (fallback_succeeds({options.fallback_program, "type", "--", text}, timeout))
    return ok_status();
  return Err{"XTest typing failed, and " + options.fallback_program + " typing fallback failed"};
}

bool input_permission_granted() {
  auto dpy = open_x11_display();
  return dpy.ok() && xtest_available(*dpy);
}

}  // namespace tavrin
