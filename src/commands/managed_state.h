// The eight managed state objects the application creates at start and owns for the
// whole run, and the chat store's cache beside them, each defined beside the module that
// owns it and guarding its data with its own mutex. This record only gathers them (in their creation order) for the App handle;
// commands hand each operation the one state it needs, take its lock for as short as
// they can and never hold one across a window operation or an event emission.
#pragma once

#include "agent/terminal/shell_session.h"
#include "app_shell/lifecycle.h"
#include "app_shell/window_manager.h"
#include "gates/hitl_token.h"
#include "gates/path_token.h"
#include "model/local_inference.h"
#include "settings/agent_settings.h"
#include "storage/chat_store_file.h"

namespace tavrin {

struct ManagedState {
  AppTrayState tray;                   // app_shell/window_manager.h
  AppLifecycleState lifecycle;         // app_shell/lifecycle.h
  WindowRuntimeState window;           // app_shell/window_manager.h
  ShellSessionState shell_session;     // agent/terminal/shell_session.h
  AgentSettingsState agent_settings;   // settings/agent_settings.h
  HitlTokenState hitl_tokens;          // gates/hitl_token.h
  PathTokenState path_tokens;          // gates/path_token.h
  EmbeddedLlmState embedded_llm;       // model/local_inference.h
  ChatStoreCache chat_store;           // storage/chat_store_file.h
};

}  // namespace tavrin
