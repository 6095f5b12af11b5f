#include "desktop/web_view.h"

#include <libsoup/soup.h>

#include <cstdio>

#include "app_shell/lifecycle.h"
#include "commands/ipc_envelope.h"
#include "core/paths.h"
#include "desktop/builtin_calls.h"
#include "desktop/pixbuf.h"
#include "page/page_security.h"

namespace tavrin {
namespace {

struct Host {
  const AppContext* ctx;
  GtkAppShell* app_shell;
  CommandRunner* runner;
  App* app;
  WebKitWebView* view = nullptr;
};

// Glue the page gets before its own scripts: the drag region, and alert/confirm through
// native dialogs (confirm answers with a promise).
constexpr const char* kPageGlue = R"JS((function () {
  const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tavrin;
  if (!h) return;
  const call = (cmd, args) => h.postMessage({ cmd: "shell:" + cmd, args: args || {} });
  const zoneOf = (t) => {
    if (!(t instanceof Element)) return null;
    if (t.closest("button, a, input, textarea, select, [data-tavrin-no-drag]")) return null;
    return t.closest("[data-tavrin-drag-region]");
  };
  let pressed = null;
  document.addEventListener("mousedown", (e) => {
    pressed = e.button === 0 && e.detail === 1 && zoneOf(e.target) ? { x: e.screenX, y: e.screenY } : null;
  }, true);
  document.addEventListener("mousemove", (e) => {
    if (!pressed || !(e.buttons & 1)) { pressed = null; return; }
    if (Math.abs(e.screenX - pressed.x) + Math.abs(e.screenY - pressed.y) < 3) return;
    pressed = null;
    call("window.start_dragging");
  }, true);
  document.addEventListener("mouseup", () => { pressed = null; }, true);
  document.addEventListener("dblclick", (e) => {
    if (e.button === 0 && zoneOf(e.target)) call("window.toggle_maximize");
  }, true);
  window.alert = (message) => { call("dialog.message", { message: String(message ?? "") }); };
  window.confirm = (message) =>
    call("dialog.message", { message: String(message ?? ""), buttons: "okcancel" }).then((r) => !!(r && r.ok));
})();)JS";

// The probe's record of what the page puts on screen, from before its own script: the text
// of every message and welcome heading added, in order (window.__tavrinShown), so a test can
// tell what a start showed before the saved chat; and the clicks the page has taken in
// (window.__tavrinClicks), so a test can wait for a click before it types (the web view
// queues pointer and keys apart, and a busy page can take a later key before the click).
constexpr const char* kProbeShownRecorder = R"JS((function () {
  window.__tavrinClicks = 0;
  window.addEventListener("click", () => window.__tavrinClicks++, true);
  const shown = (window.__tavrinShown = []);
  const note = (el) => {
    for (const m of [el, ...el.querySelectorAll(".msg, .chat-welcome")])
      if (m.matches(".msg, .chat-welcome")) shown.push((m.textContent || "").trim().slice(0, 80));
  };
  new MutationObserver((changes) => {
    for (const c of changes) c.addedNodes.forEach((n) => n instanceof Element && note(n));
  }).observe(document, { childList: true, subtree: true });
})();)JS";

GInputStream* bytes_stream(const std::string& body) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  return stream;
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& body, std::string_view content_type,
            const std::string& csp = {}) {
  GInputStream* stream = bytes_stream(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  // WebKit wants the bare MIME type here; text is UTF-8 throughout.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (!csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  if (!content_type.empty()) soup_message_headers_append(headers, "Content-Type", std::string(content_type).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  // WebKit wants the bare MIME type here as well; text is UTF-8 throughout.
  std::string mime(content_type.substr(0, content_type.find(';')));
  if (!mime.empty()) webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

bool from_our_page(Host* host, WebKitURISchemeRequest* request) {
  WebKitWebView* v = webkit_uri_scheme_request_get_web_view(request);
  const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
  return v == host->view && uri && is_own_origin(uri);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<Host*>(data);
  std::string key = asset_key_for_path(webkit_uri_scheme_request_get_path(request));
  if (key == "/") key = asset_key_for_path(host->ctx->main_window().page);
  auto body = asset_lookup(host->ctx->assets, key);
  if (!body) return finish(request, 404, "", "text/plain");
  if (key.size() > 5 && key.substr(key.size() - 5) == ".html") {
    std::string csp = content_security_policy(inline_script_hashes(*body));
    return finish(request, 200, with_csp_meta(*body, csp), asset_content_type(key), csp);
  }
  finish(request, 200, *body, asset_content_type(key));
}

void serve_local_file(WebKitURISchemeRequest* request, gpointer data) {
  auto* host = static_cast<Host*>(data);
  auto forbidden = [&] { finish(request, 403, "", ""); };
  if (!from_our_page(host, request)) return forbidden();
  std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string prefix = std::string(kLocalFileScheme) + "://localhost";
  if (uri.rfind(prefix, 0) != 0) return forbidden();
  std::string path = uri.substr(prefix.size());
  path = path.substr(0, path.find_first_of("?#"));
  auto root = app_data_dir();
  if (!root.ok()) return forbidden();
  auto file = resolve_local_file(path, root.value());
  if (!file.ok()) return forbidden();
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file->c_str(), &contents, &length, nullptr)) return forbidden();
  std::string body(contents, length);
  g_free(contents);
  finish(request, 200, body, local_file_content_type(file->string()));
}

// Replies to one message on the main thread, in the context the message came from.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void send_reply(PendingReply p, const std::string& json) {
  JSCValue* value = jsc_value_new_from_json(p.context, json.c_str());
  webkit_script_message_reply_return_value(p.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(p.reply);
  g_object_unref(p.context);
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* host = static_cast<Host*>(data);
  PendingReply pending{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  const char* uri = host->view ? webkit_web_view_get_uri(host->view) : nullptr;
  bool local = uri && is_own_origin(uri);
  if (!local) {
    send_reply(pending, error_envelope("Only the application's own page may call the back end."));
    return TRUE;
  }
  gchar* text = jsc_value_to_json(value, 0);
  OJson message = OJson::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    send_reply(pending, error_envelope("A call needs a command name."));
    return TRUE;
  }
  std::string cmd = message["cmd"].get<std::string>();
  OJson args = message.contains("args") && message["args"].is_object() ? message["args"] : OJson::object();

  if (is_builtin_call(cmd)) {
    BuiltinHost builtin =
        gtk_builtin_host(*host->app_shell, host->ctx->permissions, host->ctx->main_window().label, local);
    run_builtin_call(builtin, cmd, args, [pending](BuiltinAnswer r) {
      CommandReply reply = r.ok() ? CommandReply(dump_compact(r.value())) : CommandReply(Err{r.error()});
      send_reply(pending, reply_envelope(reply));
    });
    return TRUE;
  }
  GtkAppShell* app_shell = host->app_shell;
  dispatch_call(*host->runner, cmd, std::move(args), [app_shell, pending](std::string envelope) {
    app_shell->post_after_events([pending, envelope = std::move(envelope)] { send_reply(pending, envelope); });
  });
  return TRUE;
}

bool is_outside_link_scheme(const std::string& uri) { return check_opener_url(uri).ok(); }

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* host = static_cast<Host*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* req = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(req);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_origin(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // A link the user opens in a new window, or with Control or Shift held, goes to the
  // desktop's handler when its scheme is a web, mail or phone one; nothing else leaves.
  guint mods = webkit_navigation_action_get_modifiers(action);
  bool link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  bool primary = webkit_navigation_action_get_mouse_button(action) == 1;
  bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  bool held = mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  bool blocked_mods = mods & (GDK_SUPER_MASK | GDK_MOD1_MASK);
  if (link && primary && !blocked_mods && (new_window || held) && is_outside_link_scheme(uri))
    (void)host->app_shell->open_url(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }  // no new windows

// Every press on the page is noted before the web view handles it (the view's own press
// handler ends the emission of "button-press-event"), so a drag can start from it.
gboolean on_view_event(GtkWidget*, GdkEvent* e, gpointer data) {
  if (e->type == GDK_BUTTON_PRESS) static_cast<Host*>(data)->app_shell->note_button_press(e->button);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  on_main_close_requested(*static_cast<Host*>(data)->app_shell);
  return TRUE;  // the window is never destroyed
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* host = static_cast<Host*>(data);
  int s = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(host->app_shell->window())));
  PhysicalSize size{static_cast<std::uint32_t>(e->width * s), static_cast<std::uint32_t>(e->height * s)};
  auto before = host->app_shell->inner_size();
  host->app_shell->note_configured(size);
  if (before.ok() && (before->width != size.width || before->height != size.height)) {
    App* app = host->app;
    host->app_shell->post_to_main([app] { on_main_resized(app->app_shell, app->state.window); });
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  GtkAppShell* app_shell = static_cast<Host*>(data)->app_shell;
  if (e->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
    app_shell->note_fullscreen(e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN);
  if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
    app_shell->note_iconified(e->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  return FALSE;
}

// The probe's page reports its progress in its title; the window shows it and stdout gets
// it at once (the start-up benchmark reads it).
void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  if (!title || !*title) return;
  gtk_window_set_title(static_cast<Host*>(data)->app_shell->window(), title);
  std::printf("tavrin-probe: title %s\n", title);
  std::fflush(stdout);
}

// Software rendering, chosen by measurement (make bench, page_bench): shown and idle with
// the cursor glow the whole app used about 9 % of a core and 130 MB PSS, against 110 % /
// 253 MB on demand and 117 % / 283 MB always accelerated (Xvfb, software GL). The probe
// build lets the benchmark try the others.
WebKitHardwareAccelerationPolicy acceleration_policy(bool test_probe) {
  const char* wanted = test_probe ? g_getenv("TAVRIN_WEBVIEW_ACCELERATION") : nullptr;
  if (wanted && g_strcmp0(wanted, "always") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
  if (wanted && g_strcmp0(wanted, "on-demand") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
  return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}


// The page's website data (local storage above all, where it keeps its view preferences)
// lives in a folder of the application data folder, so it survives a restart; caches go to
// the application cache folder. Without those folders the data stays in memory.
WebKitWebContext* web_context_with_data_folder() {
  auto data = app_data_dir();
  auto cache = app_cache_dir();
  if (!data.ok() || !cache.ok()) return webkit_web_context_new_ephemeral();
  std::string data_dir = (data.value() / "webview").string();
  std::string cache_dir = (cache.value() / "webview").string();
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return web;  // lives as long as the process
}

}  // namespace

MainWindow create_main_window(const AppContext& ctx, GtkAppShell& app_shell, CommandRunner& runner, App& app,
                              bool test_probe) {
  auto* host = new Host{&ctx, &app_shell, &runner, &app};  // lives as long as the process
  const WindowDefinition& def = ctx.main_window();

  WebKitWebContext* web = web_context_with_data_folder();
  webkit_web_context_register_uri_scheme(web, std::string(kAppScheme).c_str(), serve_asset, host, nullptr);
  webkit_web_context_register_uri_scheme(web, std::string(kLocalFileScheme).c_str(), serve_local_file, host, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kLocalFileScheme).c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::tavrin", G_CALLBACK(on_script_message), host);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tavrin", nullptr);
  std::string glue = kPageGlue;
  if (test_probe) glue += std::string("window.__tavrinProbe=true;") + kProbeShownRecorder;
  WebKitUserScript* script = webkit_user_script_new(glue.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web, "user-content-manager", content,
                                            nullptr));
  host->view = view;
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, acceleration_policy(test_probe));
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  bool devtools = g_getenv("TAVRIN_DEVTOOLS") != nullptr;
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, devtools);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), host);
  g_signal_connect(view, "create", G_CALLBACK(on_create), host);
  g_signal_connect(view, "event", G_CALLBACK(on_view_event), host);
  if (test_probe) g_signal_connect(view, "notify::title", G_CALLBACK(on_title), host);
  // The load starts the web process, whose own start-up is most of the time to the first
  // layout; the window is built while it starts.
  webkit_web_view_load_uri(view, app_page_url(def.page).c_str());

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(win);
  gtk_window_set_title(w, std::string(def.title).c_str());
  gtk_window_set_role(w, std::string(def.label).c_str());
  gtk_window_set_default_size(w, static_cast<int>(def.inner_size.width), static_cast<int>(def.inner_size.height));
  GdkGeometry geo{};
  geo.min_width = static_cast<int>(def.min_inner_size.width);
  geo.min_height = static_cast<int>(def.min_inner_size.height);
  geo.max_width = static_cast<int>(def.max_inner_size.width);
  geo.max_height = static_cast<int>(def.max_inner_size.height);
  gtk_window_set_geometry_hints(w, nullptr, &geo, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_set_resizable(w, def.resizable);
  gtk_window_set_keep_above(w, def.always_on_top);
  gtk_window_set_decorated(w, def.decorations && !def.overlay_title_bar);
  gtk_window_set_accept_focus(w, def.focus);
  // The application's icon (the tray's picture) at every size the launcher entry has.
  GList* icons = nullptr;
  for (int size : kAppIconSizes) icons = g_list_append(icons, app_icon_pixbuf(size));
  gtk_window_set_icon_list(w, icons);
  g_list_free_full(icons, g_object_unref);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(win), box);
  gtk_widget_show_all(box);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), host);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), host);
  g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), host);
  gtk_widget_realize(win);
  app_shell.attach(w, view);

  return {w, GTK_BOX(box), view};
}

}  // namespace tavrin
