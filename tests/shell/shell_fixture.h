// A headless shell that records events and can be told to lose its window or fail one
// operation, with the states the shell modules take.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/agent_settings.h"
#include "shell/headless_shell.h"
#include "shell/lifecycle.h"
#include "shell/menu_actions.h"
#include "shell/window_manager.h"

namespace tavrin::testing {

class ScriptedShell : public HeadlessShell {
 public:
  explicit ScriptedShell(MonitorInfo monitor)
      : HeadlessShell([this](const std::string& e, const OJson& p) { events.emplace_back(e, p); }, monitor) {}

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

  bool has_main_window() override { return !no_window && HeadlessShell::has_main_window(); }
  Status set_size(PhysicalSize size) override {
    ++set_size_calls;
    if (fail_set_size) return Err_("the window could not be resized");
    return HeadlessShell::set_size(size);
  }
  Result<PhysicalSize> outer_size() override {
    if (fail_outer_size) return Err_("the window size is unknown");
    return HeadlessShell::outer_size();
  }
};

// 2880 x 1800 at scale 2 unless told otherwise.
struct ShellFixture {
  explicit ShellFixture(MonitorInfo monitor = {{0, 0}, {2880, 1800}, 2.0}) : shell(monitor) {}
  ScriptedShell shell;
  struct States {
    AppTrayState tray;
    AppLifecycleState lifecycle;
    WindowRuntimeState window;
    AgentSettingsState agent_settings;
  } state;
  WindowDoors doors() { return {shell, state.window, state.tray, state.lifecycle}; }
};

}  // namespace tavrin::testing
