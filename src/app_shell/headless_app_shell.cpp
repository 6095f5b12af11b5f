/*
 * Plays the desktop shell with plain fields under one mutex: setters edit the window record, and
 * getters and the snapshot read copies of it. Event sinks and the exit handler are copied under
 * the lock and called after it is released, so they may call back into this object. Dialog answers
 * are queued beforehand and used up one per dialog.
 */
#include "app_shell/headless_app_shell.h"

namespace tavrin {
namespace {
constexpr const char* kNoWindow = "the main window does not exist";
}

HeadlessAppShell::HeadlessAppShell(EventSink sink, MonitorInfo monitor) : sink_(std::move(sink)), monitor_(monitor) {}

// An emit that has already copied the old sink may still call it after this returns.
void HeadlessAppShell::set_event_sink(EventSink sink) {
  std::lock_guard lock(mu_);
  sink_ = std::move(sink);
}

void HeadlessAppShell::push_dialog_answer(std::vector<std::string> paths) {
  std::lock_guard lock(mu_);
  dialog_answers_.push_back(std::move(paths));
}

// Returns a copy, so the caller can examine one consistent state without the lock.
HeadlessWindow HeadlessAppShell::window_snapshot() {
  std::lock_guard lock(mu_);
  return win_;
}

std::vector<std::string> HeadlessAppShell::opened_urls() {
  std::lock_guard lock(mu_);
  return opened_;
}

std::optional<int> HeadlessAppShell::exit_code() {
  std::lock_guard lock(mu_);
  return exit_code_;
}

// Setting a handler does not replay an earlier exit request; exit_code() still reports that one.
void HeadlessAppShell::set_exit_handler(std::function<void(int)> handler) {
  std::lock_guard lock(mu_);
  exit_handler_ = std::move(handler);
}

void HeadlessAppShell::set_event_text_sink(EventTextSink sink) {
  std::lock_guard lock(mu_);
  text_sink_ = std::move(sink);
}

void HeadlessAppShell::emit(const std::string& event, const OJson& payload) {
  // The mutex is not recursive, so calling a sink with it held would deadlock as soon as the sink
  // used a locking member.
  EventSink sink;
  EventTextSink text_sink;
  {
    std::lock_guard lock(mu_);
    sink = sink_;
    text_sink = text_sink_;
  }
  // The payload is turned into text only when a text sink is set.
  if (text_sink)
    text_sink(event, dump_compact(payload));
  else if (sink)
    sink(event, payload);
}

void HeadlessAppShell::emit_json(const std::string& event, const std::string& payload_json) {
  EventSink sink;
  EventTextSink text_sink;
  {
    std::lock_guard lock(mu_);
    sink = sink_;
    text_sink = text_sink_;
  }
  if (text_sink) {
    text_sink(event, payload_json);
  } else if (sink) {
    // The value sink needs a parsed value, so text that does not parse is not delivered to it.
    if (auto value = parse_json_strict(payload_json); value.ok()) sink(event, value.value());
  }
}

void HeadlessAppShell::emit_json_each(const std::string& event, const std::vector<std::string>& payloads_json) {
  EventTextBatchSink batch_sink;
  {
    std::lock_guard lock(mu_);
    batch_sink = batch_sink_;
  }
  // The lock is already released here, which the base version needs because the single-event calls
  // take it again.
  if (batch_sink)
    batch_sink(event, payloads_json);
  else
    AppShell::emit_json_each(event, payloads_json);
}

void HeadlessAppShell::set_event_text_batch_sink(EventTextBatchSink sink) {
  std::lock_guard lock(mu_);
  batch_sink_ = std::move(sink);
}

// The work has finished by the time this returns, and work posted from inside `fn` runs nested,
// not after it. A caller must not hold a lock that `fn` takes.
void HeadlessAppShell::post_to_main(std::function<void()> fn) { fn(); }

void HeadlessAppShell::run_on_main(const std::function<void()>& fn) { fn(); }

// Runs `f` on the window record with the lock held, so `f` must not call another locking member.
// Without a window `f` is not run and the error is returned.
template <class F>
Status HeadlessAppShell::with_window(F&& f) {
  std::lock_guard lock(mu_);
  if (!win_.exists) return Err_(kNoWindow);
  f(win_);
  return {};
}

bool HeadlessAppShell::has_main_window() {
  std::lock_guard lock(mu_);
  return win_.exists;
}

Result<bool> HeadlessAppShell::is_visible() {
  std::lock_guard lock(mu_);
  if (!win_.exists) return Err_(kNoWindow);
  return win_.visible;
}

Result<bool> HeadlessAppShell::is_fullscreen() {
  std::lock_guard lock(mu_);
  if (!win_.exists) return Err_(kNoWindow);
  return win_.fullscreen;
}

Result<PhysicalSize> HeadlessAppShell::outer_size() {
  std::lock_guard lock(mu_);
  if (!win_.exists) return Err_(kNoWindow);
  return win_.size;
}

// No window frame is modelled, so both sizes are the same.
Result<PhysicalSize> HeadlessAppShell::inner_size() { return outer_size(); }

Result<PhysicalPosition> HeadlessAppShell::outer_position() {
  std::lock_guard lock(mu_);
  if (!win_.exists) return Err_(kNoWindow);
  return win_.position;
}

Status HeadlessAppShell::set_fullscreen(bool on) {
  return with_window([&](HeadlessWindow& w) { w.fullscreen = on; });
}
// Also ends the minimised state, but leaves focus to a separate focus() call.
Status HeadlessAppShell::show() {
  return with_window([](HeadlessWindow& w) {
    w.visible = true;
    w.minimized = false;
  });
}
// A hidden window loses focus; its mode flags, size and position stay for the next show.
Status HeadlessAppShell::hide() {
  return with_window([](HeadlessWindow& w) {
    w.visible = false;
    w.focused = false;
  });
}
Status HeadlessAppShell::focus() {
  return with_window([](HeadlessWindow& w) { w.focused = true; });
}
// Recorded as given: the minimum and maximum are kept separately and do not clamp it.
Status HeadlessAppShell::set_size(PhysicalSize s) {
  return with_window([&](HeadlessWindow& w) { w.size = s; });
}
Status HeadlessAppShell::set_min_size(std::optional<PhysicalSize> s) {
  return with_window([&](HeadlessWindow& w) { w.min_size = s; });
}
Status HeadlessAppShell::set_max_size(std::optional<PhysicalSize> s) {
  return with_window([&](HeadlessWindow& w) { w.max_size = s; });
}
Status HeadlessAppShell::set_position(PhysicalPosition p) {
  return with_window([&](HeadlessWindow& w) { w.position = p; });
}
// Half the spare room goes on each side, offset by the monitor's own position. A 600 by 920 window
// on a 1920 by 1080 monitor at 0,0 lands at 660,80. The signed casts let a window wider than the
// monitor get a negative offset instead of a wrapped one: a width of 2120 gives -100.
Status HeadlessAppShell::center() {
  return with_window([&](HeadlessWindow& w) {
    w.position.x = monitor_.position.x +
                   (static_cast<std::int32_t>(monitor_.size.width) - static_cast<std::int32_t>(w.size.width)) / 2;
    w.position.y = monitor_.position.y +
                   (static_cast<std::int32_t>(monitor_.size.height) - static_cast<std::int32_t>(w.size.height)) / 2;
  });
}
Status HeadlessAppShell::set_decorations(bool on) {
  return with_window([&](HeadlessWindow& w) { w.decorations = on; });
}
Status HeadlessAppShell::set_resizable(bool on) {
  return with_window([&](HeadlessWindow& w) { w.resizable = on; });
}
Status HeadlessAppShell::set_always_on_top(bool on) {
  return with_window([&](HeadlessWindow& w) { w.always_on_top = on; });
}
Status HeadlessAppShell::set_title_bar_style(TitleBarStyle s) {
  return with_window([&](HeadlessWindow& w) { w.title_bar = s; });
}
// Does not go through with_window, so it succeeds even when no window exists.
Status HeadlessAppShell::set_activation_policy(ActivationPolicy p) {
  std::lock_guard lock(mu_);
  win_.policy = p;
  return {};
}
Status HeadlessAppShell::minimize() {
  return with_window([](HeadlessWindow& w) { w.minimized = true; });
}
// Flips the flag alone; the recorded size and position do not change.
Status HeadlessAppShell::toggle_maximize() {
  return with_window([](HeadlessWindow& w) { w.maximized = !w.maximized; });
}

// Read without the lock because `monitor_` is set in the constructor and not changed afterwards.
Result<MonitorInfo> HeadlessAppShell::current_monitor() { return monitor_; }
Result<MonitorInfo> HeadlessAppShell::primary_monitor() { return monitor_; }
Result<std::vector<MonitorInfo>> HeadlessAppShell::monitors() { return std::vector<MonitorInfo>{monitor_}; }

std::optional<std::vector<std::string>> HeadlessAppShell::open_dialog(const OpenDialogOptions&) {
  std::lock_guard lock(mu_);
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = std::move(dialog_answers_.front());
  // Removed before the cancel test, so a cancel entry is used up too. With {"a"} and {} queued,
  // the first dialog returns "a", the second is cancelled, and so is a third, as the queue is then
  // empty.
  dialog_answers_.pop_front();
  if (answer.empty()) return std::nullopt;
  return answer;
}

// Only noted for opened_urls(); nothing is launched.
Status HeadlessAppShell::open_url(const std::string& url) {
  std::lock_guard lock(mu_);
  opened_.push_back(url);
  return {};
}

void HeadlessAppShell::request_exit(int code) {
  std::function<void(int)> handler;
  {
    std::lock_guard lock(mu_);
    exit_code_ = code;
    handler = exit_handler_;
  }
  // The code is stored before the handler runs, so the handler can read it through exit_code(). A
  // repeated request overwrites the code and calls the handler again.
  if (handler) handler(code);
}

// Looks the same to the handler as an exit with code 0.
void HeadlessAppShell::request_restart() { request_exit(0); }

}  // namespace tavrin
