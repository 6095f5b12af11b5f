// The app shell's own calls that the page makes besides the system's commands ("shell:" names),
// dispatched in one place for both transports, the desktop's web view and the bridge: the
// window calls the page's title bar makes (drag, maximise toggle, minimise, hide), the
// theme of the window's own widgets, a fresh hit test of the resting pointer (a removed
// control's tooltip goes with it), the open and message dialogs, and the opener.
//
// A call is first checked against the calling window's permission set ("Command shell:NAME
// not allowed by ACL" otherwise, also for a granted name no case here answers). Arguments
// are read leniently, as the page's wrappers send them: a missing or mistyped text reads
// as empty, a flag as false. A theme other than "light", "dark" or "system" and an address
// outside the opener's scope are refused before the host sees them. What differs between
// the transports comes from their BuiltinHost; the other window calls go to the AppShell seam.
// `done` receives the answer exactly once: at once, or when a dialog closes, on the thread
// the host answers on. The dispatcher keeps nothing of the host once it has returned.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_shell/app_shell.h"
#include "config/window_config.h"
#include "core/json.h"
#include "core/result.h"

namespace tavrin {

struct MessageDialogOptions {
  std::string title;  // empty: the product's name
  std::string message;
  std::string kind;      // "error", "warning", or anything else for information
  bool confirm = false;  // OK and Cancel ("okcancel"), else OK alone
};

using BuiltinAnswer = Result<OJson, std::string>;
using DialogPaths = std::optional<std::vector<std::string>>;  // nothing: cancelled

// What a transport gives the dispatcher: the caller, and the operations it does its own way.
struct BuiltinHost {
  AppShell& app_shell;
  const PermissionSet& permissions;
  std::string_view window;  // the calling window's label
  bool local_page = false;  // the call comes from the application's own page
  std::function<Status()> start_dragging;
  std::function<Status(std::string_view theme)> set_theme;
  std::function<Status()> refresh_pointer;  // the page hit-tests the resting pointer again
  std::function<Status(const std::string& url)> open_url;
  std::function<void(const OpenDialogOptions&, std::function<void(DialogPaths)> reply)> open_dialog;
  std::function<void(const MessageDialogOptions&, std::function<void(bool ok)> reply)> message_dialog;
};

// True when `name` is a shell call (it carries the "shell:" prefix).
bool is_builtin_call(std::string_view name);

// Runs the call `name` (with its prefix) for `host`.
void run_builtin_call(const BuiltinHost& host, std::string_view name, const OJson& args,
                      std::function<void(BuiltinAnswer)> done);

}  // namespace tavrin
