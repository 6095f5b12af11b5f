// Agent settings: the workspace root, the trust mode, the command planner's settings and
// the local-engine flags, held in memory by AgentSettingsState and persisted as
// "agent-settings.json" (pretty-printed, two-space indent) in the application data folder.
// The file is the authority: get_agent_settings() reloads it first, and a missing or
// invalid file (malformed JSON, a duplicate key, a required key missing, a value of the
// wrong type) loads as the defaults. A setter writes the whole file atomically and puts
// the change in memory only once the write succeeded; its errors are plain texts.
// Thread-safety: AgentSettings is a plain value; AgentSettingsState guards one with a
// mutex, held by a setter across its file write and never across anything else.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace tavrin {

inline constexpr std::string_view kDefaultPlannerModel = "llama3.2:1b";

struct AgentSettings {
  std::filesystem::path workspace_root;
  bool yolo = false;
  bool command_planner_enabled = false;
  std::string command_planner_model = std::string(kDefaultPlannerModel);
  bool command_planner_use_chat_local_model = false;
  std::string command_planner_gguf_path;
  bool use_gguf_for_local_chat = false;
  bool sandbox_shell_in_yolo = false;
};

// $HOME when set (even empty), else $USERPROFILE when set, else the current folder, else "/".
std::filesystem::path default_workspace_root();

// The settings every launch starts from, before the file is read.
AgentSettings default_agent_settings();

// The settings in memory, one of the application's managed states.
struct AgentSettingsState {
  std::mutex mu;
  AgentSettings settings = default_agent_settings();
};

// Always "full".
std::string_view default_sandbox_level();

// A copy of the settings in memory, taken under the mutex.
AgentSettings read_settings(AgentSettingsState& state);

// User path text against `base`: trimmed; blank or "." is the base; absolute stays;
// anything else is joined onto the base. Canonical when the target exists. Never fails.
std::filesystem::path resolve_path_input(std::string_view input, const std::filesystem::path& base);

// The GGUF file local chat must use: with the flag on, the trimmed planner GGUF path when
// it names an existing regular file (links followed); otherwise nothing.
std::optional<std::filesystem::path> local_gguf_chat_path(const AgentSettings& settings);

// …/tavrin/agent-settings.json, or "app data dir: <why>".
Result<std::filesystem::path> settings_path();
// Writes the settings' file form over the whole file, atomically.
Status save_persisted(const AgentSettings& settings);
// The file and IPC form, keys in their declared order.
OJson settings_to_dto(const AgentSettings& settings);
// Reads a file's content as settings; any fault gives nothing.
std::optional<AgentSettings> settings_from_file_text(std::string_view text);

// Replaces the state's settings with the file's, or with the defaults. Never fails.
void init_agent_settings(AgentSettingsState& state);
// Reloads the file, then returns the settings' file form.
OJson get_agent_settings(AgentSettingsState& state);

// The setters: each returns get_agent_settings() after a successful write, or a plain
// error text with memory left as it was.
Result<OJson> set_trust_mode(AgentSettingsState& state, std::string_view mode);
Result<OJson> set_workspace_root(AgentSettingsState& state, std::string_view path);
Result<OJson> set_command_planner(AgentSettingsState& state, bool enabled, std::string_view model,
                                  bool use_chat_local_model, std::string_view gguf_path);
Result<OJson> set_agent_experimental_flags(AgentSettingsState& state, bool use_gguf_for_local_chat,
                                           bool sandbox_shell_in_yolo);

}  // namespace tavrin
