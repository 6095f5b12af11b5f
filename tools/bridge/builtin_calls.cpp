/*
 * Builds a host of headless callbacks, has the shared dispatcher run the named call against it,
 * and hands back the captured reply.
 */
#include "bridge/builtin_calls.h"

#include <iostream>

namespace tavrin {

BuiltinAnswer run_bridge_builtin(HeadlessAppShell& app_shell, const std::string& name, const OJson& args) {
  static const PermissionSet permissions = main_window_permissions();
  HeadlessAppShell* s = &app_shell;
  BuiltinHost host{
      app_shell,
      permissions,
      permissions.window,
      true,
      [] { return ok_status(); },
      [](std::string_view) { return ok_status(); },
      [] { return ok_status(); },  // a browser keeps its own tooltips
      [s](const std::string& url) {
        std::cerr << "tavrin-bridge: open " << url << std::endl;
        return s->open_url(url);
      },
      [s](const OpenDialogOptions& options, std::function<void(DialogPaths)> reply) { reply(s->open_dialog(options)); },
      [](const MessageDialogOptions&, std::function<void(bool)> reply) { reply(true); },
  };
  BuiltinAnswer answer = OJson(nullptr);
  // The callbacks given a reply function call it before returning, so capturing the local by
  // reference holds; a later reply would write to a dead variable. Without a reply the answer
  // stays null.
  run_builtin_call(host, name, args, [&answer](BuiltinAnswer r) { answer = std::move(r); });
  return answer;
}

}  // namespace tavrin
