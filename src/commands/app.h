// The application handle: what a command body receives besides its arguments. It lends
// the app-shell seam (windows, events, dialogs, lifecycle) and the managed states; a body
// passes on only the parts the operation it calls uses. The handle and everything it
// refers to outlive every command; copies are cheap references.
#pragma once

#include "agent/agent_runtime.h"
#include "app_shell/app_shell.h"
#include "app_shell/menu_actions.h"
#include "commands/managed_state.h"

namespace tavrin {

struct App {
  AppShell& app_shell;
  ManagedState& state;
};

// The parts a shell run reaches.
inline ShellRunParts shell_run_parts(App& app) {
  return {app.app_shell, app.state.shell_session, app.state.agent_settings, app.state.hitl_tokens};
}
// The parts the agent's tools reach.
inline ToolParts tool_parts(App& app) { return {shell_run_parts(app), app.state.path_tokens}; }
// The parts the tray, the shortcut and the menus reach.
inline WindowDoors window_doors(App& app) {
  return {app.app_shell, app.state.window, app.state.tray, app.state.lifecycle};
}

}  // namespace tavrin
