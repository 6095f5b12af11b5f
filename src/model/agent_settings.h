// Agent settings: the workspace root, the trust mode, the command planner's settings and
// the local-engine flags, held in memory by AgentSettingsState and persisted as
// "agent-settings.json" in the application data folder.
// Thread-safety: AgentSettings is a plain value; AgentSettingsState guards one with a mutex.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin {

struct AgentSettings {
  std::filesystem::path workspace_root;
  bool yolo = false;
  bool command_planner_enabled = false;
  std::string command_planner_model = "llama3.2:1b";
  bool command_planner_use_chat_local_model = false;
  std::string command_planner_gguf_path;
  bool use_gguf_for_local_chat = false;
  bool sandbox_shell_in_yolo = false;
};

// $HOME when set (even empty), else $USERPROFILE when set, else the current folder, else "/".
std::filesystem::path default_workspace_root();

// The settings every launch starts from, before the file is read.
AgentSettings default_agent_settings();

}  // namespace tavrin
