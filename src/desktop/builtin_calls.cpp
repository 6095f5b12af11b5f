#include "desktop/builtin_calls.h"

#include <memory>

#include "config/security_config.h"

namespace tavrin {
namespace {

using Done = std::function<void(Result<OJson, std::string>)>;

std::string text_arg(const OJson& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_arg(const OJson& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

Result<OJson, std::string> status_reply(Status s) {
  if (!s.ok()) return Err{std::move(s).error()};
  return OJson(nullptr);
}

OpenDialogOptions dialog_options(const OJson& args) {
  OpenDialogOptions o;
  o.title = text_arg(args, "title");
  o.directory = bool_arg(args, "directory");
  o.multiple = bool_arg(args, "multiple");
  if (auto it = args.find("filters"); it != args.end() && it->is_array()) {
    for (const auto& f : *it) {
      if (!f.is_object()) continue;
      std::vector<std::string> exts;
      if (auto e = f.find("extensions"); e != f.end() && e->is_array())
        for (const auto& x : *e)
          if (x.is_string()) exts.push_back(x.get<std::string>());
      o.filters.emplace_back(text_arg(f, "name"), std::move(exts));
    }
  }
  return o;
}

void message_dialog(GtkShell& shell, const OJson& args, Done done) {
  std::string kind = text_arg(args, "kind");
  GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
  bool confirm = text_arg(args, "buttons") == "okcancel";
  GtkWidget* dialog = gtk_message_dialog_new(shell.window(), GTK_DIALOG_DESTROY_WITH_PARENT, confirm ? GTK_MESSAGE_QUESTION : type,
                                             confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                             text_arg(args, "message").c_str());
  std::string title = text_arg(args, "title");
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? "Tavrin" : title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     std::unique_ptr<Done> cb(static_cast<Done*>(data));
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*cb)(OJson(response == GTK_RESPONSE_OK));
                   }),
                   new Done(std::move(done)));
  gtk_widget_show(dialog);
}

}  // namespace

void run_builtin_call(GtkShell& shell, const std::string& name, const OJson& args, Done done) {
  if (name == "window.start_dragging") return done(status_reply(shell.start_dragging()));
  if (name == "window.toggle_maximize") return done(status_reply(shell.toggle_maximize()));
  if (name == "window.minimize") return done(status_reply(shell.minimize()));
  if (name == "window.hide") return done(status_reply(shell.hide()));
  if (name == "window.set_theme") return done(status_reply(shell.set_theme(text_arg(args, "theme"))));
  if (name == "opener.open_url") {
    std::string url = text_arg(args, "url");
    if (auto allowed = check_opener_url(url); !allowed.ok()) return done(Err{std::move(allowed).error()});
    return done(status_reply(shell.open_url(url)));
  }
  if (name == "dialog.message") return message_dialog(shell, args, std::move(done));
  if (name == "dialog.open") {
    bool multiple = bool_arg(args, "multiple");
    shell.open_dialog_async(dialog_options(args), [done = std::move(done), multiple](auto answer) {
      if (!answer) return done(OJson(nullptr));
      if (multiple) return done(OJson(*answer));
      done(OJson(answer->front()));
    });
    return;
  }
  done(Err{"Command " + std::string(kBuiltinPrefix) + name + " not allowed by ACL"});
}

}  // namespace tavrin
