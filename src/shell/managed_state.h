// The eight managed state objects the shell creates at start and owns for the whole run,
// and the chat store's cache beside them, each guarding its data with its own mutex.
// Commands borrow them through the App handle and take the locks they need for as short
// as they can; no lock is held across a window operation or an event emission.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "settings/agent_settings.h"
#include "storage/chat_store_file.h"

namespace tavrin {

// Where the tray icon was last clicked, in physical screen pixels.
struct TrayAnchor {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  // Usable only when x > 1 or y > 1.
  bool usable() const { return x > 1 || y > 1; }
};

enum class WindowDisplayMode { Panel, Floating, Windowed, Fullscreen };

struct AppTrayState {
  std::mutex mu;
  std::optional<TrayAnchor> anchor;
};

struct AppLifecycleState {
  std::mutex mu;
  bool quitting = false;
};

struct WindowRuntimeState {
  std::mutex user_resized_mu;
  bool user_resized = false;
  std::mutex mode_mu;
  WindowDisplayMode mode = WindowDisplayMode::Panel;
};

struct ActiveSession;  // the live shell session (agent/shell_session.h)

struct ShellSessionState {
  std::mutex mu;
  std::shared_ptr<ActiveSession> session;  // none: no shell running
};

struct AgentSettingsState {
  std::mutex mu;
  AgentSettings settings = default_agent_settings();
};

struct HitlTokenState {
  std::mutex mu;
  std::set<std::string> used_nonces;
};

struct PathTokenState {
  std::mutex mu;
  std::set<std::string> used_nonces;
};

struct EmbeddedLlmInner {
  std::string loaded_model_path;  // empty: nothing recorded as loaded
};

struct EmbeddedLlmState {
  std::mutex mu;
  EmbeddedLlmInner inner;
};

// All eight (and the cache), created in this order.
struct ManagedState {
  AppTrayState tray;
  AppLifecycleState lifecycle;
  WindowRuntimeState window;
  ShellSessionState shell_session;
  AgentSettingsState agent_settings;
  HitlTokenState hitl_tokens;
  PathTokenState path_tokens;
  EmbeddedLlmState embedded_llm;
  ChatStoreCache chat_store;
};

}  // namespace tavrin
