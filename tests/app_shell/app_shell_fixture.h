// A headless app shell that records events and can be told to lose its window or fail one
// operation, with the states the app-shell modules take.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app_shell/headless_app_shell.h"
#include "app_shell/lifecycle.h"
#include "app_shell/menu_actions.h"
#include "app_shell/window_manager.h"
#include "settings/agent_settings.h"

namespace tavrin::testing {

class ScriptedAppShell : public HeadlessAppShell {
 public:
  explicit ScriptedAppShell(MonitorInfo monitor)
      : HeadlessAppShell([this](const std::string& e, const OJson& p) { events.emplace_back(e, p); }, monitor) {}

  std::vector<std::pair<std::string, OJson>> events;
  bool no_window = false;
  bool fail_set_size = false;
  bool fail_outer_size = false;
  int set_size_calls = 0;

  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events) out.push_back(name);
    return out;
  }

  bool has_main_window() override { return !no_window && HeadlessAppShell::has_main_window(); }
  Status set_size(PhysicalSize size) override {
    ++set_size_calls;
    if (fail_set_size) return Err_("the window could not be resized");
    return HeadlessAppShell::set_size(size);
  }
  Result<PhysicalSize> outer_size() override {
    if (fail_outer_size) return Err_("the window size is unknown");
    return HeadlessAppShell::outer_size();
  }
};

// 2880 x 1800 at scale 2 unless told otherwise.
struct AppShellFixture {
  explicit AppShellFixture(MonitorInfo monitor = {{0, 0}, {2880, 1800}, 2.0}) : app_shell(monitor) {}
  ScriptedAppShell app_shell;
  struct States {
    AppTrayState tray;
    AppLifecycleState lifecycle;
    WindowRuntimeState window;
    AgentSettingsState agent_settings;
  } state;
  WindowDoors doors() { return {app_shell, state.window, state.tray, state.lifecycle}; }
};

}  // namespace tavrin::testing
