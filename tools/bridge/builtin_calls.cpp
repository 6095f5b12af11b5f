#include "bridge/builtin_calls.h"

#include <iostream>

#include "config/security_config.h"

namespace tavrin {
namespace {

Result<OJson, std::string> status_reply(Status s) {
  if (!s.ok()) return Err{std::move(s).error()};
  return OJson(nullptr);
}

bool flag(const OJson& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

bool is_builtin_call(const std::string& name) { return name.rfind(kBuiltinPrefix, 0) == 0; }

Result<OJson, std::string> run_bridge_builtin(HeadlessShell& shell, const std::string& full, const OJson& args) {
  std::string name = full.substr(kBuiltinPrefix.size());
  static const PermissionSet permissions = main_window_permissions();
  if (auto allowed = check_builtin_call(permissions, permissions.window, true, name); !allowed.ok())
    return Err{std::move(allowed).error()};
  if (name == "window.minimize") return status_reply(shell.minimize());
  if (name == "window.toggle_maximize") return status_reply(shell.toggle_maximize());
  if (name == "window.hide") return status_reply(shell.hide());
  if (name == "window.start_dragging") return OJson(nullptr);
  if (name == "window.set_theme") {  // no widgets of its own to theme; the name is still checked
    auto it = args.find("theme");
    std::string theme = it != args.end() && it->is_string() ? it->get<std::string>() : "";
    if (theme != "light" && theme != "dark" && theme != "system")
      return Err{"unknown theme \"" + theme + "\" (light, dark or system)"};
    return OJson(nullptr);
  }
  if (name == "dialog.message") return OJson(true);
  if (name == "opener.open_url") {
    auto it = args.find("url");
    std::string url = it != args.end() && it->is_string() ? it->get<std::string>() : "";
    if (auto ok = check_opener_url(url); !ok.ok()) return Err{std::move(ok).error()};
    std::cerr << "tavrin-bridge: open " << url << std::endl;
    return status_reply(shell.open_url(url));
  }
  if (name == "dialog.open") {
    OpenDialogOptions options;
    options.multiple = flag(args, "multiple");
    options.directory = flag(args, "directory");
    auto answer = shell.open_dialog(options);
    if (!answer) return OJson(nullptr);
    if (options.multiple) return OJson(*answer);
    return OJson(answer->front());
  }
  return Err{"Command " + full + " not allowed by ACL"};
}

}  // namespace tavrin
