/*
 * Turns a page call's name and loose JSON arguments into one operation of the host or the
 * AppShell, and wraps the outcome as a BuiltinAnswer. The small readers at the top build typed
 * values, and the dispatcher below them strips the prefix, checks permission and then walks a
 * chain of name tests. Window calls and the opener are answered before the dispatcher returns,
 * while the two dialogs hand `done` on inside a reply callback.
 */
#include "app_shell/builtin_calls.h"

#include "page/page_security.h"

namespace tavrin {
namespace {

using Done = std::function<void(BuiltinAnswer)>;

std::string text_arg(const OJson& args, const char* key) {
  if (!args.is_object()) return {};
  auto it = args.find(key);
  // The end test must come first, since the end iterator may not be dereferenced.
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_arg(const OJson& args, const char* key) {
  if (!args.is_object()) return false;
  auto it = args.find(key);
  // Just a JSON true counts; 1 or "true" reads as false.
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Success has no value to carry, so the page receives JSON null.
BuiltinAnswer status_reply(Status s) {
  if (!s.ok()) return Err{std::move(s).error()};
  return OJson(nullptr);
}

OpenDialogOptions open_dialog_options(const OJson& args) {
  OpenDialogOptions o;
  o.title = text_arg(args, "title");
  o.directory = flag_arg(args, "directory");
  o.multiple = flag_arg(args, "multiple");
  if (!args.is_object()) return o;
  if (auto it = args.find("filters"); it != args.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      std::vector<std::string> exts;
      if (auto e = f.find("extensions"); e != f.end() && e->is_array())
        for (const auto& x : *e)
          if (x.is_string()) exts.push_back(x.get<std::string>());
      // A filter with no usable extension is still added, with an empty list; ["png", 5] keeps
      // "png" alone.
      o.filters.emplace_back(text_arg(f, "name"), std::move(exts));
    }
  }
  return o;
}

MessageDialogOptions message_dialog_options(const OJson& args) {
  // The values are positional and must follow the field order of MessageDialogOptions.
  return {text_arg(args, "title"), text_arg(args, "message"), text_arg(args, "kind"),
          text_arg(args, "buttons") == "okcancel"};
}

// The comparison is exact, so "Dark" is refused.
Status check_theme(std::string_view theme) {
  if (theme == "light" || theme == "dark" || theme == "system") return {};
  return Err{"unknown theme \"" + std::string(theme) + "\" (light, dark or system)"};
}

}  // namespace

bool is_builtin_call(std::string_view name) { return name.starts_with(kBuiltinPrefix); }

void run_builtin_call(const BuiltinHost& host, std::string_view full, const OJson& args, Done done) {
  // `name` is a view into `full`, so the dialog callbacks, which may outlive this call, must not
  // capture it.
  const std::string_view name = is_builtin_call(full) ? full.substr(kBuiltinPrefix.size()) : full;
  if (auto allowed = check_builtin_call(host.permissions, host.window, host.local_page, name); !allowed.ok())
    return done(Err{std::move(allowed).error()});
  if (name == "window.start_dragging") return done(status_reply(host.start_dragging()));
  if (name == "window.toggle_maximize") return done(status_reply(host.app_shell.toggle_maximize()));
  if (name == "window.minimize") return done(status_reply(host.app_shell.minimize()));
  if (name == "window.hide") return done(status_reply(host.app_shell.hide()));
  if (name == "window.set_theme") {
    const std::string theme = text_arg(args, "theme");
    if (auto known = check_theme(theme); !known.ok()) return done(Err{std::move(known).error()});
    return done(status_reply(host.set_theme(theme)));
  }
  if (name == "window.refresh_pointer") return done(status_reply(host.refresh_pointer()));
  if (name == "opener.open_url") {
    const std::string url = text_arg(args, "url");
    if (auto allowed = check_opener_url(url); !allowed.ok()) return done(Err{std::move(allowed).error()});
    return done(status_reply(host.open_url(url)));
  }
  if (name == "dialog.message") {
    // `done` moves into the callback because the answer may come after this function has returned.
    return host.message_dialog(message_dialog_options(args), [done = std::move(done)](bool ok) { done(OJson(ok)); });
  }
  if (name == "dialog.open") {
    OpenDialogOptions options = open_dialog_options(args);
    // Copied out so that the callback does not refer to the local `options`.
    const bool multiple = options.multiple;
    return host.open_dialog(options, [done = std::move(done), multiple](DialogPaths answer) {
      if (!answer) return done(OJson(nullptr));
      // The page gets an array even for one path, and an empty selection gives [] here but null in
      // the single case below.
      if (multiple) return done(OJson(*answer));
      done(answer->empty() ? OJson(nullptr) : OJson(answer->front()));
    });
  }
  done(Err{"Command " + std::string(kBuiltinPrefix) + std::string(name) + " not allowed by ACL"});
}

}  // namespace tavrin
