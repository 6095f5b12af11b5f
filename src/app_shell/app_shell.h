// The one seam between the back end and the desktop it runs on. Everything outside
// src/desktop/ talks to windows, events, dialogs, the opener and the process lifecycle
// only through this interface; the GTK/WebKit runtime implements it for the app and
// HeadlessAppShell (headless_app_shell.h) for the bridge and the tests.
//
// Threading: emit() and post_to_main() may be called from any thread. The window
// operations hop to the main thread themselves and wait for it, so callers on the
// command thread may use them directly; on the main thread they run at once. A run of
// operations that must reach the window whole (a mode switch) goes through
// run_on_main(), so no other window work lands between its steps. Sizes and positions
// are physical pixels; a window operation reports success or a display text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tavrin {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct MonitorInfo {
  PhysicalPosition position;  // top-left corner in the virtual screen
  PhysicalSize size;
  double scale_factor = 1.0;
};

enum class TitleBarStyle { Visible, Overlay };
enum class ActivationPolicy { Regular, Accessory };

struct OpenDialogOptions {
  std::string title;
  bool directory = false;
  bool multiple = false;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
};

class AppShell {
 public:
  virtual ~AppShell() = default;

  // Events to every web view of the application. Payload is any JSON value.
  virtual void emit(const std::string& event, const OJson& payload) = 0;
  // The same with the payload already written as one JSON value, for large and frequent
  // events (terminal output), which then need no document tree on their way. By default
  // the text is parsed and handed to emit().
  virtual void emit_json(const std::string& event, const std::string& payload_json) {
    if (auto value = parse_json_strict(payload_json); value.ok()) emit(event, value.value());
  }
  // Several events of one name at once, in order (a burst of terminal output), so a
  // transport can pass them on in one write.
  virtual void emit_json_each(const std::string& event, const std::vector<std::string>& payloads_json) {
    for (const auto& p : payloads_json) emit_json(event, p);
  }
  // Queues `fn` on the main thread and returns at once.
  virtual void post_to_main(std::function<void()> fn) = 0;
  // Runs `fn` on the main thread and returns when it has run; on the main thread it runs
  // at once. The window operations `fn` calls then run inline, one after another, with
  // no other main-thread work between them.
  virtual void run_on_main(const std::function<void()>& fn) = 0;

  // The main window ("main"). Every operation below fails with a display text when the
  // window does not exist.
  virtual bool has_main_window() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_fullscreen() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalSize> inner_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status focus() = 0;
  virtual Status set_size(PhysicalSize size) = 0;
  virtual Status set_min_size(std::optional<PhysicalSize> size) = 0;
  virtual Status set_max_size(std::optional<PhysicalSize> size) = 0;
  virtual Status set_position(PhysicalPosition pos) = 0;
  virtual Status center() = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual Status set_resizable(bool on) = 0;
  virtual Status set_always_on_top(bool on) = 0;
  virtual Status set_title_bar_style(TitleBarStyle style) = 0;
  virtual Status set_activation_policy(ActivationPolicy policy) = 0;
  virtual Status minimize() = 0;
  virtual Status toggle_maximize() = 0;
  // The monitor that holds the window (or the primary one), and all monitors.
  virtual Result<MonitorInfo> current_monitor() = 0;
  virtual Result<MonitorInfo> primary_monitor() = 0;
  virtual Result<std::vector<MonitorInfo>> monitors() = 0;

  // Native open dialog; nothing when cancelled.
  virtual std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions& options) = 0;
  // Hands a URL or file to the desktop's default handler.
  virtual Status open_url(const std::string& url) = 0;

  // Ends the event loop with `code` (after the exit-request rules of the lifecycle).
  virtual void request_exit(int code) = 0;
  // Restarts the application (always proceeds).
  virtual void request_restart() = 0;
};

}  // namespace tavrin
