/*
 * Connects the GTK shell to the host interface that built-in calls act through. Most operations
 * forward to the shell and return its result directly. The two dialogs return at once instead and
 * answer later through the reply callback, from the dialog's response signal.
 */
#include "desktop/builtin_calls.h"

#include <memory>

namespace tavrin {
namespace {

void message_dialog(GtkAppShell& app_shell, const MessageDialogOptions& options, std::function<void(bool)> reply) {
  GtkMessageType type = options.kind == "error"     ? GTK_MESSAGE_ERROR
                        : options.kind == "warning" ? GTK_MESSAGE_WARNING
                                                    : GTK_MESSAGE_INFO;
  // A confirmation shows the question type whatever kind was given. The message goes in through
  // "%s", so a percent sign in it is not read as a format directive.
  GtkWidget* dialog = gtk_message_dialog_new(
      app_shell.window(), GTK_DIALOG_DESTROY_WITH_PARENT, options.confirm ? GTK_MESSAGE_QUESTION : type,
      options.confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.empty() ? "Tavrin" : options.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  using Reply = std::function<void(bool)>;
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     // Takes over the heap copy of the reply, which had to outlive message_dialog,
                     // and frees it when the handler ends.
                     std::unique_ptr<Reply> cb(static_cast<Reply*>(data));
                     // The dialog is gone before the reply runs. Any response but OK, closing the
                     // window included, answers false.
                     gtk_widget_destroy(GTK_WIDGET(d));
                     (*cb)(response == GTK_RESPONSE_OK);
                   }),
                   new Reply(std::move(reply)));
  gtk_widget_show(dialog);
}

}  // namespace

BuiltinHost gtk_builtin_host(GtkAppShell& app_shell, const PermissionSet& permissions, std::string_view window,
                             bool local_page) {
  // The lambdas copy this pointer, so the shell must outlive the host.
  GtkAppShell* s = &app_shell;
  return BuiltinHost{
      app_shell,
      permissions,
      window,
      local_page,
      [s] { return s->start_dragging(); },
      [s](std::string_view theme) { return s->set_theme(theme); },
      [s] { return s->refresh_pointer(); },
      [s](const std::string& url) { return s->open_url(url); },
      [s](const OpenDialogOptions& options, std::function<void(DialogPaths)> reply) {
        s->open_dialog_async(options, std::move(reply));
      },
      [s](const MessageDialogOptions& options, std::function<void(bool)> reply) {
        message_dialog(*s, options, std::move(reply));
      },
  };
}

}  // namespace tavrin
