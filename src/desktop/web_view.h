// The main window and its web view: the page served from the embedded asset table under
// tavrin://localhost/ (with the content-security policy), local files under tavrin-file://
// (only below the application data folder, 403 otherwise), the IPC bridge (the script
// message handler "tavrin" with replies: {cmd, args} in, {ok: value} or {err: text} out),
// the page's built-in "shell:" calls checked against the window's permission set, and the
// navigation rules (our own origin only, no new windows; outside links go to the opener).
// Everything here runs on the GTK main thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "commands/command_runner.h"
#include "config/app_context.h"
#include "desktop/gtk_app_shell.h"

namespace tavrin {

struct MainWindow {
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;  // the menu bar goes above the web view
  WebKitWebView* view = nullptr;
};

// Creates the window hidden, from the definition, and starts loading the page.
MainWindow create_main_window(const AppContext& ctx, GtkAppShell& app_shell, CommandRunner& runner, App& app,
                              bool test_probe);

}  // namespace tavrin
