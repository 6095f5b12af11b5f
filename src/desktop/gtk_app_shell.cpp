#include "desktop/gtk_app_shell.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is tavrin::Status

#include <future>
#include <memory>

#include "commands/ipc_envelope.h"

namespace tavrin {
namespace {

constexpr const char* kNoWindow = "the main window does not exist";
// Bytes of shell output that may wait for the page: about what its terminal view keeps
// (2,000 lines). Past them the oldest gives way to a note, so after a flood the page gets
// only what it can show, and the run's final event, which waits behind it, soon.
constexpr std::size_t kWaitingOutputLimit = 256 * 1024;
// About this many bytes of events go to the page in one script.
constexpr std::size_t kBatchBytes = 8 * 1024;
// After the page has run a batch of output the next one waits this long: the page takes
// at most about 250 KB of output a second, several screenfuls every frame, which it draws
// with time to spare and with little garbage for its script engine to collect (at 2 MB a
// second the web process grew by over 100 MiB); what comes faster waits in the outbox.
constexpr guint kOutputPauseMs = 33;
// The pause while the outbox is dropping output (a flood, which the page cannot show in
// full anyway): the view still moves a few times a second, with the newest output, and
// the page's terminal, whose parsing is most of what a flood costs the web process, does
// a twelfth of the work. Each piece it parses leaves garbage for the script engine, whose
// collector runs beside the page: on a busy machine it falls behind, and the web process
// grows with the pace of output (a 1 GiB flood on two cores with every core busy: +61 and
// +63 MiB at five pieces a second, +44 and +54 MiB at two and a half; with the terminal
// given none of it, +20 MiB).
constexpr guint kFloodPauseMs = 400;

gboolean run_boxed(gpointer data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

MonitorInfo monitor_info(GdkMonitor* m) {
  GdkRectangle geo;
  gdk_monitor_get_geometry(m, &geo);
  int s = gdk_monitor_get_scale_factor(m);
  return {{geo.x * s, geo.y * s},
          {static_cast<std::uint32_t>(geo.width * s), static_cast<std::uint32_t>(geo.height * s)},
          static_cast<double>(s)};
}

}  // namespace

GtkAppShell::GtkAppShell() : main_id_(std::this_thread::get_id()), outbox_(kWaitingOutputLimit) {}

void GtkAppShell::attach(GtkWindow* window, WebKitWebView* view) {
  win_ = window;
  view_ = view;
  int w = 0, h = 0;
  gtk_window_get_default_size(window, &w, &h);
  inner_ = {static_cast<std::uint32_t>(w * scale()), static_cast<std::uint32_t>(h * scale())};
}

template <class F>
auto GtkAppShell::on_main(F&& f) -> decltype(f()) {
  using R = decltype(f());
  if (std::this_thread::get_id() == main_id_) return f();
  std::packaged_task<R()> task(std::forward<F>(f));
  auto result = task.get_future();
  g_main_context_invoke(nullptr, run_boxed, new std::function<void()>([&task] { task(); }));
  return result.get();
}

void GtkAppShell::run_on_main(const std::function<void()>& fn) {
  on_main([&] { fn(); });
}

Status GtkAppShell::with_window(const std::function<void(GtkWindow*)>& f) {
  return on_main([&]() -> Status {
    if (!win_) return Err_(kNoWindow);
    f(win_);
    return {};
  });
}

int GtkAppShell::scale() const { return win_ ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(win_))) : 1; }

void GtkAppShell::emit(const std::string& event, const OJson& payload) { emit_json(event, dump_compact(payload)); }

void GtkAppShell::emit_json(const std::string& event, const std::string& payload_json) {
  emit_json_each(event, {payload_json});
}

void GtkAppShell::emit_json_each(const std::string& event, const std::vector<std::string>& payloads_json) {
  std::lock_guard lock(outbox_mu_);
  for (const auto& p : payloads_json) outbox_.push(event, p);
  schedule_delivery();
}

void GtkAppShell::post_after_events(std::function<void()> fn) {
  std::lock_guard lock(outbox_mu_);
  outbox_.push_task(std::move(fn));
  schedule_delivery();
}

void GtkAppShell::schedule_delivery() {
  if (delivering_ || outbox_.empty()) return;
  delivering_ = true;
  post_to_main([this] { deliver(); });
}

// Sends the events waiting, a batch a script; after a batch of output it returns and
// sends the next one a little later.
void GtkAppShell::deliver() {
  for (;;) {
    std::vector<OutboxItem> batch;
    {
      std::lock_guard lock(outbox_mu_);
      batch = outbox_.take(kBatchBytes);
      if (batch.empty()) {
        delivering_ = false;
        return;
      }
      flooding_ = outbox_.left_out_total() != left_out_seen_;
      left_out_seen_ = outbox_.left_out_total();
    }
    if (batch.front().task) {
      batch.front().task();
      continue;
    }
    std::string script;
    bool output = false;
    for (const auto& item : batch) {
      script += event_script(item.event, item.payload_json);
      output = output || item.stream;
    }
    if (output && view_) {
      // The next batch of output waits until the page has run this one, and a pause after:
      // a page that falls behind (a loaded machine) gets output no faster than it takes it,
      // and what it cannot take waits in the bounded outbox instead of in the web process.
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, on_output_run, this);
      return;
    }
    if (view_)
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    if (output) {
      g_timeout_add(output_pause(), on_pause_over, this);
      return;
    }
  }
}

guint GtkAppShell::output_pause() const { return flooding_ ? kFloodPauseMs : kOutputPauseMs; }

void GtkAppShell::on_output_run(GObject* view, GAsyncResult* result, gpointer self) {
  // The script's value (or its error: a page that was reloading) is not needed.
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  g_clear_error(&error);
  auto* shell = static_cast<GtkAppShell*>(self);
  g_timeout_add(shell->output_pause(), on_pause_over, shell);
}

gboolean GtkAppShell::on_pause_over(gpointer self) {
  static_cast<GtkAppShell*>(self)->deliver();
  return G_SOURCE_REMOVE;
}

void GtkAppShell::post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_boxed, new std::function<void()>(std::move(fn)), nullptr);
}

bool GtkAppShell::has_main_window() {
  return on_main([&] { return win_ != nullptr; });
}

Result<bool> GtkAppShell::is_visible() {
  return on_main([&]() -> Result<bool> {
    if (!win_) return Err_(kNoWindow);
    return gtk_widget_get_visible(GTK_WIDGET(win_)) && !iconified_;
  });
}

Result<bool> GtkAppShell::is_fullscreen() {
  return on_main([&]() -> Result<bool> {
    if (!win_) return Err_(kNoWindow);
    return fullscreen_;
  });
}

Status GtkAppShell::set_fullscreen(bool on) {
  return with_window([&](GtkWindow* w) {
    fullscreen_ = on;
    if (on) gtk_window_fullscreen(w);
    else gtk_window_unfullscreen(w);
  });
}

Result<PhysicalSize> GtkAppShell::inner_size() {
  return on_main([&]() -> Result<PhysicalSize> {
    if (!win_) return Err_(kNoWindow);
    return inner_;
  });
}

Result<PhysicalSize> GtkAppShell::outer_size() {
  return on_main([&]() -> Result<PhysicalSize> {
    if (!win_) return Err_(kNoWindow);
    PhysicalSize outer = inner_;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(win_));
    if (gw && gtk_widget_get_mapped(GTK_WIDGET(win_))) {
      // The frame adds what the window manager draws around the content.
      GdkRectangle frame;
      gdk_window_get_frame_extents(gw, &frame);
      int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
      int s = scale();
      outer.width += static_cast<std::uint32_t>(std::max(0, frame.width - w) * s);
      outer.height += static_cast<std::uint32_t>(std::max(0, frame.height - h) * s);
    }
    return outer;
  });
}

Result<PhysicalPosition> GtkAppShell::outer_position() {
  return on_main([&]() -> Result<PhysicalPosition> {
    if (!win_) return Err_(kNoWindow);
    int x = 0, y = 0;
    gtk_window_get_position(win_, &x, &y);
    return PhysicalPosition{x * scale(), y * scale()};
  });
}

Status GtkAppShell::show() {
  return with_window([this](GtkWindow* w) {
    gtk_widget_show(GTK_WIDGET(w));
    if (iconified_) gtk_window_deiconify(w);
    // A window manager places a re-mapped window by its own rules; put it where it was asked.
    if (position_) gtk_window_move(w, position_->x, position_->y);
  });
}

Status GtkAppShell::hide() {
  return with_window([](GtkWindow* w) { gtk_widget_hide(GTK_WIDGET(w)); });
}

Status GtkAppShell::focus() {
  return with_window([](GtkWindow* w) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
    guint32 t = gw && GDK_IS_X11_WINDOW(gw) ? gdk_x11_get_server_time(gw) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(w, t);
  });
}

Status GtkAppShell::set_size(PhysicalSize size) {
  return with_window([&](GtkWindow* w) {
    int s = scale();
    inner_ = size;
    gtk_window_resize(w, std::max(1, static_cast<int>(size.width) / s), std::max(1, static_cast<int>(size.height) / s));
  });
}

void GtkAppShell::apply_geometry() {
  GdkGeometry geo{};
  int flags = 0;
  int s = scale();
  if (min_) {
    geo.min_width = static_cast<int>(min_->width) / s;
    geo.min_height = static_cast<int>(min_->height) / s;
    flags |= GDK_HINT_MIN_SIZE;
  }
  if (max_) {
    geo.max_width = static_cast<int>(max_->width) / s;
    geo.max_height = static_cast<int>(max_->height) / s;
    flags |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(win_, nullptr, &geo, static_cast<GdkWindowHints>(flags));
}

Status GtkAppShell::set_min_size(std::optional<PhysicalSize> size) {
  return with_window([&](GtkWindow*) {
    min_ = size;
    apply_geometry();
  });
}

Status GtkAppShell::set_max_size(std::optional<PhysicalSize> size) {
  return with_window([&](GtkWindow*) {
    max_ = size;
    apply_geometry();
  });
}

Status GtkAppShell::set_position(PhysicalPosition pos) {
  return with_window([&](GtkWindow* w) {
    position_ = PhysicalPosition{pos.x / scale(), pos.y / scale()};
    gtk_window_move(w, position_->x, position_->y);
  });
}

Status GtkAppShell::center() {
  return on_main([&]() -> Status {
    if (!win_) return Err_(kNoWindow);
    auto m = current_monitor();
    if (!m.ok()) return Err{m.error()};
    auto outer = outer_size();
    if (!outer.ok()) return Err{outer.error()};
    int x = m->position.x + (static_cast<int>(m->size.width) - static_cast<int>(outer->width)) / 2;
    int y = m->position.y + (static_cast<int>(m->size.height) - static_cast<int>(outer->height)) / 2;
    position_ = PhysicalPosition{x / scale(), y / scale()};
    gtk_window_move(win_, position_->x, position_->y);
    return {};
  });
}

void GtkAppShell::apply_decorated() {
  // No native title bar in the overlay style: the page draws its own.
  gtk_window_set_decorated(win_, decorations_ && title_bar_ == TitleBarStyle::Visible);
}

Status GtkAppShell::set_decorations(bool on) {
  return with_window([&](GtkWindow*) {
    decorations_ = on;
    apply_decorated();
  });
}

Status GtkAppShell::set_title_bar_style(TitleBarStyle style) {
  return with_window([&](GtkWindow*) {
    title_bar_ = style;
    apply_decorated();
  });
}

Status GtkAppShell::set_resizable(bool on) {
  return with_window([&](GtkWindow* w) { gtk_window_set_resizable(w, on); });
}

Status GtkAppShell::set_always_on_top(bool on) {
  return with_window([&](GtkWindow* w) { gtk_window_set_keep_above(w, on); });
}

Status GtkAppShell::set_activation_policy(ActivationPolicy policy) {
  // An accessory application keeps out of the task bar and the pager, and shows no menu
  // bar (its accelerators stay active).
  return with_window([&](GtkWindow* w) {
    bool skip = policy == ActivationPolicy::Accessory;
    gtk_window_set_skip_taskbar_hint(w, skip);
    gtk_window_set_skip_pager_hint(w, skip);
    regular_ = !skip;
    if (menubar_) gtk_widget_set_visible(menubar_, regular_);
  });
}

namespace {

// Adds or removes `css` on a widget and everything below it, its menus' submenus included.
// Only the menu bar's own widgets take the variant: laid over the whole screen it restyled
// the web view too, and a theme switch could leave the window unanswering.
void style_tree(GtkWidget* w, GtkStyleProvider* css, bool add,
                guint priority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION) {
  GtkStyleContext* sc = gtk_widget_get_style_context(w);
  if (add) gtk_style_context_add_provider(sc, css, priority);
  else gtk_style_context_remove_provider(sc, css);
  if (GTK_IS_MENU_ITEM(w))
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) {
      style_tree(sub, css, add, priority);
      if (GtkWidget* top = gtk_widget_get_toplevel(sub); top && top != sub) style_tree(top, css, add, priority);
    }
  if (GTK_IS_CONTAINER(w)) {
    struct Walk {
      GtkStyleProvider* css;
      bool add;
      guint priority;
    } walk{css, add, priority};
    gtk_container_forall(GTK_CONTAINER(w), +[](GtkWidget* child, gpointer data) {
      auto* k = static_cast<Walk*>(data);
      style_tree(child, k->css, k->add, k->priority);
    }, &walk);
  }
}

}  // namespace

Status GtkAppShell::set_theme(std::string_view theme) {
  if (theme != "light" && theme != "dark" && theme != "system")
    return Err{"unknown theme \"" + std::string(theme) + "\" (light, dark or system)"};
  // A style provider of its own rather than GtkSettings, which the web view reads for the
  // page's system colour scheme: the page's choice must not become the system's.
  if (theme_css_ && menubar_) style_tree(menubar_, GTK_STYLE_PROVIDER(theme_css_), false);
  if (bar_css_ && menubar_) style_tree(menubar_, GTK_STYLE_PROVIDER(bar_css_), false);
  theme_css_ = nullptr;
  dark_widgets_ = theme == "dark";
  if (theme == "system") return {};
  theme_css_ = gtk_css_provider_get_named("Adwaita", theme == "dark" ? "dark" : nullptr);
  if (!menubar_) return {};
  style_tree(menubar_, GTK_STYLE_PROVIDER(theme_css_), true);
  // The bar is drawn over the window's background, which keeps the desktop's theme: it gets
  // an opaque one of the variant (Adwaita's window colours), and its items the variant's text
  // colour, which they would otherwise take from the desktop's theme. A provider only styles
  // the widgets it is added to, so it goes on the bar's items and labels too.
  if (!bar_css_) bar_css_ = gtk_css_provider_new();
  const char* css = theme == "dark"
                        ? "menubar { background-color: #353535; } menubar > menuitem, menubar > menuitem label "
                          "{ color: #eeeeec; }"
                        : "menubar { background-color: #f6f5f4; } menubar > menuitem, menubar > menuitem label "
                          "{ color: #2e3436; }";
  gtk_css_provider_load_from_data(bar_css_, css, -1, nullptr);
  style_tree(menubar_, GTK_STYLE_PROVIDER(bar_css_), true, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  return {};
}

Status GtkAppShell::refresh_pointer() {
  if (!view_) return Err_("no web view");
  GtkWidget* widget = GTK_WIDGET(view_);
  GdkWindow* win = gtk_widget_get_window(widget);
  if (!win || !gtk_widget_get_mapped(widget)) return {};
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(win));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  double x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(win, pointer, &x, &y, &mask);
  // Not over the page: nothing to hit-test.
  if (x < 0 || y < 0 || x >= gdk_window_get_width(win) || y >= gdk_window_get_height(win)) return {};
  int root_x = 0, root_y = 0;
  gdk_window_get_origin(win, &root_x, &root_y);
  // A motion event where the pointer already is: the page hit-tests again and updates its
  // hover state and tooltip, nothing else moves.
  GdkEvent* ev = gdk_event_new(GDK_MOTION_NOTIFY);
  ev->motion.window = GDK_WINDOW(g_object_ref(win));
  ev->motion.send_event = TRUE;
  ev->motion.time = GDK_CURRENT_TIME;
  ev->motion.x = x;
  ev->motion.y = y;
  ev->motion.x_root = root_x + x;
  ev->motion.y_root = root_y + y;
  ev->motion.state = mask;
  gdk_event_set_device(ev, pointer);
  gtk_widget_event(widget, ev);
  gdk_event_free(ev);
  return {};
}

void GtkAppShell::attach_menu_bar(GtkWidget* menubar) {
  menubar_ = menubar;
  gtk_widget_set_visible(menubar_, regular_);
}

Status GtkAppShell::minimize() {
  return with_window([](GtkWindow* w) { gtk_window_iconify(w); });
}

Status GtkAppShell::toggle_maximize() {
  return with_window([](GtkWindow* w) {
    if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w);
    else gtk_window_maximize(w);
  });
}

Status GtkAppShell::start_dragging() {
  if (!win_) return Err_(kNoWindow);
  if (!have_press_) return Err_("no pointer press to drag from");
  gtk_window_begin_move_drag(win_, static_cast<gint>(last_press_.button), static_cast<gint>(last_press_.x_root),
                             static_cast<gint>(last_press_.y_root), last_press_.time);
  return {};
}

Result<MonitorInfo> GtkAppShell::current_monitor() {
  return on_main([&]() -> Result<MonitorInfo> {
    GdkDisplay* d = gdk_display_get_default();
    GdkWindow* gw = win_ ? gtk_widget_get_window(GTK_WIDGET(win_)) : nullptr;
    if (!d || !gw) return Err_("the window is on no monitor");
    GdkMonitor* m = gdk_display_get_monitor_at_window(d, gw);
    if (!m) return Err_("the window is on no monitor");
    return monitor_info(m);
  });
}

Result<MonitorInfo> GtkAppShell::primary_monitor() {
  return on_main([&]() -> Result<MonitorInfo> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return Err_("no display");
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    if (!m && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    if (!m) return Err_("no primary monitor");
    return monitor_info(m);
  });
}

Result<std::vector<MonitorInfo>> GtkAppShell::monitors() {
  return on_main([&]() -> Result<std::vector<MonitorInfo>> {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return Err_("no display");
    std::vector<MonitorInfo> out;
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) out.push_back(monitor_info(gdk_display_get_monitor(d, i)));
    return out;
  });
}

void GtkAppShell::open_dialog_async(const OpenDialogOptions& options,
                                    std::function<void(std::optional<std::vector<std::string>>)> done) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options.title.empty() ? (options.directory ? "Choose a folder" : "Choose a file") : options.title.c_str(), win_,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  for (const auto& [name, extensions] : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  auto* callback = new std::function<void(std::optional<std::vector<std::string>>)>(std::move(done));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                     std::unique_ptr<std::function<void(std::optional<std::vector<std::string>>)>> cb(
                         static_cast<std::function<void(std::optional<std::vector<std::string>>)>*>(data));
                     std::optional<std::vector<std::string>> answer;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       std::vector<std::string> paths;
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                       for (GSList* it = files; it; it = it->next) {
                         paths.emplace_back(static_cast<char*>(it->data));
                         g_free(it->data);
                       }
                       g_slist_free(files);
                       if (!paths.empty()) answer = std::move(paths);
                     }
                     g_object_unref(d);
                     (*cb)(std::move(answer));
                   }),
                   callback);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

std::optional<std::vector<std::string>> GtkAppShell::open_dialog(const OpenDialogOptions& options) {
  if (std::this_thread::get_id() == main_id_) {
    // On the main thread the answer has to be waited for in a nested loop.
    std::optional<std::vector<std::string>> answer;
    bool finished = false;
    open_dialog_async(options, [&](std::optional<std::vector<std::string>> a) {
      answer = std::move(a);
      finished = true;
    });
    while (!finished) gtk_main_iteration();
    return answer;
  }
  auto promise = std::make_shared<std::promise<std::optional<std::vector<std::string>>>>();
  auto result = promise->get_future();
  post_to_main([this, options, promise] {
    open_dialog_async(options, [promise](std::optional<std::vector<std::string>> a) { promise->set_value(std::move(a)); });
  });
  return result.get();
}

Status GtkAppShell::open_url(const std::string& url) {
  return on_main([&]() -> Status {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return {};
    std::string text = err ? err->message : "the desktop could not open the address";
    if (err) g_error_free(err);
    return Err{text};
  });
}

void GtkAppShell::quit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

void GtkAppShell::request_exit(int code) {
  post_to_main([this, code] {
    if (!exit_handler_ || exit_handler_(false)) quit(code);
  });
}

void GtkAppShell::request_restart() {
  post_to_main([this] {
    if (exit_handler_) (void)exit_handler_(true);  // hides the window; a restart always proceeds
    restart_ = true;
    quit(0);
  });
}

}  // namespace tavrin
