// The desktop context the page puts into the model's prompt: the application and title
// of the active window (from the window manager's EWMH properties and the window's
// process), and the text on the clipboard (through xclip). get_active_window never
// fails: whatever cannot be found reads "Unknown" / "Unknown Window". The clipboard read
// is bounded by a short time-out and fails with a plain message text. Runs on the calling
// thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace tavrin {

struct ActiveWindowInfo {
  std::string app_name;
  std::string os = "linux";
  std::string window_title;
};
Json to_json(const ActiveWindowInfo& info);

ActiveWindowInfo get_active_window();

// Builds the record from what was found. The app name loses leading white space and the
// title trailing white space; a missing app or title gives the "Unknown" values.
ActiveWindowInfo make_active_window_info(std::optional<std::string_view> app,
                                         std::optional<std::string_view> title);

// The name of process `pid`: its "comm" name, completed from its command line when the
// kernel cut it at 15 bytes. Empty when the process cannot be read.
std::string process_name(pid_t pid, const std::filesystem::path& proc = "/proc");

struct ClipboardOptions {
  std::string program = "xclip";
  std::chrono::milliseconds timeout{2000};
};

// The clipboard's text ("" when it holds none). Errors: "Failed to run xclip: {}" when
// the tool cannot be started, no display is reachable, or the clipboard's owner does not
// answer in time.
Result<std::string> get_clipboard_text(const ClipboardOptions& options = {});

}  // namespace tavrin
