// The AppShell seam over GTK 3 on X11: the main window, events to the page through script
// evaluation, native open dialogs, the desktop's default URL handler, and exit requests.
// Window operations run on the GTK main thread: called from another thread they hop there
// with g_main_context_invoke and wait; called on the main thread they run at once. Sizes
// and positions are physical pixels (GDK's logical pixels times the window's scale).
// emit() and post_to_main() queue work and return at once, from any thread. Events reach
// the page in order, a batch a script, and after a batch of shell output the next waits
// until the page has run it and a frame or two more (a few while output is being dropped),
// so the page gets output at a rate it draws with ease and the main loop runs one script
// at a time. Output that comes faster waits in a bounded outbox
// (event_outbox.h): past its limit the oldest waiting output gives way to a note, so a
// flood of output never queues without bound and the main loop stays free for input.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "app_shell/app_shell.h"
#include "app_shell/event_outbox.h"

namespace tavrin {

class GtkAppShell : public AppShell {
 public:
  GtkAppShell();

  // Main thread: the main window and its web view, once created.
  void attach(GtkWindow* window, WebKitWebView* view);
  GtkWindow* window() const { return win_; }
  WebKitWebView* view() const { return view_; }
  // Decides an exit request: true lets it proceed. Set before the loop runs.
  void set_exit_handler(std::function<bool(bool restart)> handler) { exit_handler_ = std::move(handler); }
  // Main thread: what the window reported (fullscreen state, a user resize).
  void note_fullscreen(bool on) { fullscreen_ = on; }
  void note_iconified(bool on) { iconified_ = on; }
  void note_configured(PhysicalSize inner) { inner_ = inner; }
  // Main thread: the window's menu bar, shown only while the application is a regular one
  // (the windowed and fullscreen modes) and hidden in the panel and floating modes.
  void attach_menu_bar(GtkWidget* menubar);
  // Main thread: the light or dark look of the window's own widgets (the menu bar, the
  // native dialogs), following the page's theme: "light" or "dark" lay the default theme's
  // variant over the desktop's, "system" gives back the desktop's own look, which the
  // page's system theme follows too. Error: any other name.
  Status set_theme(std::string_view theme);
  bool dark_widgets() const { return dark_widgets_; }
  // Main thread: the web view hit-tests the pointer where it rests, as after a move, so a
  // tooltip of an element the page has removed under a still pointer goes away.
  Status refresh_pointer();
  // Main thread: the last button press on the page, for a window drag.
  void note_button_press(const GdkEventButton& e) { last_press_ = e; have_press_ = true; }
  Status start_dragging();
  // Main thread: an open dialog whose answer arrives through `done`.
  void open_dialog_async(const OpenDialogOptions& options,
                         std::function<void(std::optional<std::vector<std::string>>)> done);
  int exit_code() const { return exit_code_; }
  bool restart_requested() const { return restart_; }

  void emit(const std::string& event, const OJson& payload) override;
  void emit_json(const std::string& event, const std::string& payload_json) override;
  void emit_json_each(const std::string& event, const std::vector<std::string>& payloads_json) override;
  void post_to_main(std::function<void()> fn) override;
  void run_on_main(const std::function<void()>& fn) override;
  // Queues `fn` on the main thread behind the events emitted so far (a command's reply
  // comes after the events it emitted, as the page expects).
  void post_after_events(std::function<void()> fn);
  bool has_main_window() override;
  Result<bool> is_visible() override;
  Result<bool> is_fullscreen() override;
  Status set_fullscreen(bool on) override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;
  Result<PhysicalPosition> outer_position() override;
  Status show() override;
  Status hide() override;
  Status focus() override;
  Status set_size(PhysicalSize size) override;
  Status set_min_size(std::optional<PhysicalSize> size) override;
  Status set_max_size(std::optional<PhysicalSize> size) override;
  Status set_position(PhysicalPosition pos) override;
  Status center() override;
  Status set_decorations(bool on) override;
  Status set_resizable(bool on) override;
  Status set_always_on_top(bool on) override;
  Status set_title_bar_style(TitleBarStyle style) override;
  Status set_activation_policy(ActivationPolicy policy) override;
  Status minimize() override;
  Status toggle_maximize() override;
  Result<MonitorInfo> current_monitor() override;
  Result<MonitorInfo> primary_monitor() override;
  Result<std::vector<MonitorInfo>> monitors() override;
  std::optional<std::vector<std::string>> open_dialog(const OpenDialogOptions& options) override;
  Status open_url(const std::string& url) override;
  void request_exit(int code) override;
  void request_restart() override;

 private:
  template <class F>
  auto on_main(F&& f) -> decltype(f());
  Status with_window(const std::function<void(GtkWindow*)>& f);
  int scale() const;
  void apply_geometry();
  void apply_decorated();
  void quit(int code);
  void schedule_delivery();  // outbox_mu_ held
  void deliver();            // main thread
  static gboolean on_pause_over(gpointer self);
  static void on_output_run(GObject* view, GAsyncResult* result, gpointer self);
  guint output_pause() const;  // main thread: the pause after a batch of output

  std::thread::id main_id_;
  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::function<bool(bool)> exit_handler_;
  // Main-thread state of the window.
  bool fullscreen_ = false;  // requested or reported
  bool iconified_ = false;   // a minimised window does not count as visible
  bool decorations_ = true;
  TitleBarStyle title_bar_ = TitleBarStyle::Overlay;
  std::optional<PhysicalSize> min_, max_;
  PhysicalSize inner_{0, 0};  // last requested or configured content size
  std::optional<PhysicalPosition> position_;  // last requested place, logical pixels
  GtkWidget* menubar_ = nullptr;
  GtkCssProvider* theme_css_ = nullptr;  // the variant laid over the desktop's theme, if any
  GtkCssProvider* bar_css_ = nullptr;    // the menu bar's own opaque background in that variant
  bool dark_widgets_ = false;
  bool regular_ = false;  // activation policy: a regular application shows its menu bar
  GdkEventButton last_press_{};
  bool have_press_ = false;
  std::mutex outbox_mu_;
  EventOutbox outbox_;              // guarded by outbox_mu_
  bool delivering_ = false;         // guarded by outbox_mu_: a batch is in the page or scheduled
  std::uint64_t left_out_seen_ = 0;  // guarded by outbox_mu_: output dropped by the last batch
  bool flooding_ = false;            // main thread: output was dropped since the batch before
  std::atomic<int> exit_code_{0};
  std::atomic<bool> restart_{false};
};

}  // namespace tavrin
