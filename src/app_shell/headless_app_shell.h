// An AppShell without a display, for the bridge and the tests. It records what the back end
// asks of the main window (visibility, mode flags, size, position) on one fake monitor,
// forwards emitted events to a sink (as JSON values, or as JSON text to a text sink,
// which transports use so that large payloads are written once), answers open dialogs
// from a preset list, and runs posted and waited-for main-thread work inline. All members
// are safe from any thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "app_shell/app_shell.h"

namespace tavrin {

struct HeadlessWindow {
  bool exists = true;
  bool visible = false;
  bool fullscreen = false;
  bool decorations = true;
  bool resizable = true;
  bool always_on_top = false;
  bool maximized = false;
  bool minimized = false;
  bool focused = false;
  TitleBarStyle title_bar = TitleBarStyle::Visible;
  ActivationPolicy policy = ActivationPolicy::Regular;
  PhysicalSize size{600, 920};
  std::optional<PhysicalSize> min_size;
  std::optional<PhysicalSize> max_size;
  PhysicalPosition position{0, 0};
};

class HeadlessAppShell : public AppShell {
 public:
  using EventSink = std::function<void(const std::string& event, const OJson& payload)>;
  using EventTextSink = std::function<void(const std::string& event, const std::string& payload_json)>;
  using EventTextBatchSink =
      std::function<void(const std::string& event, const std::vector<std::string>& payloads_json)>;

  explicit HeadlessAppShell(EventSink sink = {}, MonitorInfo monitor = {{0, 0}, {1920, 1080}, 1.0});

  void set_event_sink(EventSink sink);
  // Takes the place of the value sink while set.
  void set_event_text_sink(EventTextSink sink);
  // Takes emit_json_each's bursts whole while set (the text sink gets them one by one otherwise).
  void set_event_text_batch_sink(EventTextBatchSink sink);
  // Answers for the next open dialogs, oldest first; an empty entry is a cancel.
  void push_dialog_answer(std::vector<std::string> paths);
  HeadlessWindow window_snapshot();
  std::vector<std::string> opened_urls();
  std::optional<int> exit_code();
  void set_exit_handler(std::function<void(int)> handler);

  void emit(const std::string& event, const OJson& payload) override;
  void emit_json(const std::string& event, const std::string& payload_json) override;
  void emit_json_each(const std::string& event, const std::vector<std::string>& payloads_json) override;
  void post_to_main(std::function<void()> fn) override;
  void run_on_main(const std::function<void()>& fn) override;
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
  Status with_window(F&& f);

  std::mutex mu_;
  EventSink sink_;
  EventTextSink text_sink_;
  EventTextBatchSink batch_sink_;
  MonitorInfo monitor_;
  HeadlessWindow win_;
  std::deque<std::vector<std::string>> dialog_answers_;
  std::vector<std::string> opened_;
  std::optional<int> exit_code_;
  std::function<void(int)> exit_handler_;
};

}  // namespace tavrin
