// The eight managed state objects the application creates at start and owns for the
// whole run, each defined beside the module that owns it and guarding its data with its
// own mutex. This record only gathers them (in their creation order) for the App handle;
// commands hand each operation the one state it needs, take its lock for as short as
// they can and never hold one across a window operation or an event emission.
#pragma once

#include "agent/terminal/shell_session.h"
#include "gates/hitl_token.h"
#include "gates/path_token.h"
#include "model/local_inference.h"
#include "settings/agent_settings.h"
#include "shell/lifecycle.h"
#include "shell/window_manager.h"

namespace tavrin {

struct ManagedState {
  AppTrayState tray;                   // shell/window_manager.h
  AppLifecycleState lifecycle;         // shell/lifecycle.h
  WindowRuntimeState window;           // shell/window_manager.h
  ShellSessionState shell_session;     // agent/terminal/shell_session.h
  AgentSettingsState agent_settings;   // settings/agent_settings.h
  HitlTokenState hitl_tokens;          // gates/hitl_token.h
  PathTokenState path_tokens;          // gates/path_token.h
  EmbeddedLlmState embedded_llm;       // model/local_inference.h
};

}  // namespace tavrin
