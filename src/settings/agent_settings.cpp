/*
 * Converts the agent settings between memory and their JSON file, and applies changes to them.
 * Each setter prepares its arguments, then hands a small change function to update_settings, which
 * saves the changed copy and answers through get_agent_settings, and so by reading the file back.
 * Loading is all or nothing: settings_from_file_text gives a complete value or none, and
 * init_agent_settings falls back to the defaults. The mutex in the state guards the value in
 * memory.
 */
#include "settings/agent_settings.h"

#include <cstdlib>
#include <functional>
#include <mutex>
#include <system_error>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;


// A key's value of the right type, for the decoder below. Absent gives null.
const OJson* field(const OJson& obj, const char* key) {
  // The pointer leads into `obj` and is good only while that object lives unchanged. A key holding
  // JSON null is present, so it gives a pointer, not null.
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// On a missing key or a wrong type this returns false and leaves `out` as it was; read_bool does
// the same.
bool read_text(const OJson& obj, const char* key, std::string& out) {
  const OJson* v = field(obj, key);
  if (!v || !v->is_string()) return false;
  out = v->get<std::string>();
  return true;
}

bool read_bool(const OJson& obj, const char* key, bool& out) {
  const OJson* v = field(obj, key);
  if (!v || !v->is_boolean()) return false;
  out = v->get<bool>();
  return true;
}

// An optional key: absent is fine, present must have the type.
bool read_opt_bool(const OJson& obj, const char* key, bool& out) {
  // When the key is absent, `out` keeps the default it came with. An explicit null counts as
  // present and fails.
  return !field(obj, key) || read_bool(obj, key, out);
}

// Applies `change` to a copy of the settings, writes it, and only then puts it in memory.
Result<OJson> update_settings(AgentSettingsState& state, const std::function<void(AgentSettings&)>& change) {
  {
    // The inner block must end before get_agent_settings runs, because that locks the same mutex
    // again and std::mutex is not recursive.
    std::lock_guard lock(state.mu);
    // The change starts from the copy in memory, so fields the setter does not touch are written
    // out as memory holds them.
    AgentSettings next = state.settings;
    change(next);
    if (auto st = save_persisted(next); !st) return Err{st.error()};
    state.settings = std::move(next);
  }
  return get_agent_settings(state);
}

}  // namespace

fs::path default_workspace_root() {
  if (const char* home = std::getenv("HOME")) return home;
  if (const char* profile = std::getenv("USERPROFILE")) return profile;
  // The error_code form keeps a deleted or unreadable current folder from throwing.
  std::error_code ec;
  auto cwd = fs::current_path(ec);
  if (!ec) return cwd;
  return "/";
}

AgentSettings default_agent_settings() {
  // Only the workspace root has to be worked out at run time; the other defaults are the struct's
  // own initializers.
  AgentSettings s;
  s.workspace_root = default_workspace_root();
  return s;
}

std::string_view default_sandbox_level() { return "full"; }

AgentSettings read_settings(AgentSettingsState& state) {
  std::lock_guard lock(state.mu);
  return state.settings;
}

// With base "/w", "src" becomes "/w/src" and "/etc" stays "/etc".
fs::path resolve_path_input(std::string_view input, const fs::path& base) {
  auto text = trim(input);
  fs::path p;
  if (text.empty() || text == ".") p = base;
  else if (fs::path(text).is_absolute()) p = fs::path(text);
  else p = base / fs::path(text);
  std::error_code ec;
  auto canonical = fs::canonical(p, ec);
  // A target that does not exist yet comes back as joined, with any ".." still in it.
  return ec ? p : canonical;
}

// The file is looked up on each call, so one deleted since the setting was made gives nothing. The
// path is returned as written, not canonical.
std::optional<fs::path> local_gguf_chat_path(const AgentSettings& settings) {
  if (!settings.use_gguf_for_local_chat) return std::nullopt;
  auto text = trim(settings.command_planner_gguf_path);
  if (text.empty()) return std::nullopt;
  fs::path p{std::string(text)};
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  return p;
}

Result<fs::path> settings_path() {
  auto dir = app_data_dir();
  if (!dir) return Err{"app data dir: " + dir.error()};
  return dir.value() / kSettingsFileName;
}

OJson settings_to_dto(const AgentSettings& s) {
  OJson j = OJson::object();
  j["workspaceRoot"] = utf8_lossy(s.workspace_root.string());
  // The trust mode has two written forms only, and settings_from_file_text turns them back into
  // the flag.
  j["trustMode"] = s.yolo ? "yolo" : "standard";
  // homeDir and sandboxLevel are computed afresh for each output; AgentSettings has no field for
  // them.
  j["homeDir"] = utf8_lossy(default_workspace_root().string());
  j["commandPlannerEnabled"] = s.command_planner_enabled;
  j["commandPlannerModel"] = s.command_planner_model;
  j["commandPlannerUseChatLocalModel"] = s.command_planner_use_chat_local_model;
  j["commandPlannerGgufPath"] = s.command_planner_gguf_path;
  j["useGgufForLocalChat"] = s.use_gguf_for_local_chat;
  j["sandboxShellInYolo"] = s.sandbox_shell_in_yolo;
  j["sandboxLevel"] = default_sandbox_level();
  return j;
}

// Takes no lock, because update_settings calls it while holding the state's mutex.
Status save_persisted(const AgentSettings& settings) {
  auto path = TRY(settings_path());
  return write_file_atomic(path, dump_pretty(settings_to_dto(settings)));
}

std::optional<AgentSettings> settings_from_file_text(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const OJson& obj = parsed.value();
  std::string root, trust_mode, home_dir, model, gguf;
  AgentSettings s;
  // The chain stops at the first fault. Some fields of `s` may be filled by then, but `s` is
  // dropped when `ok` is false. The two flags read with read_opt_bool may be missing and then stay
  // false.
  bool ok = read_text(obj, "workspaceRoot", root) && read_text(obj, "trustMode", trust_mode) &&
            read_text(obj, "homeDir", home_dir) && read_bool(obj, "commandPlannerEnabled", s.command_planner_enabled) &&
            read_text(obj, "commandPlannerModel", model) &&
            read_bool(obj, "commandPlannerUseChatLocalModel", s.command_planner_use_chat_local_model) &&
            read_text(obj, "commandPlannerGgufPath", gguf) &&
            read_opt_bool(obj, "useGgufForLocalChat", s.use_gguf_for_local_chat) &&
            read_opt_bool(obj, "sandboxShellInYolo", s.sandbox_shell_in_yolo);
  std::string level;
  // homeDir and sandboxLevel are checked for their type and then dropped, so editing them in the
  // file changes nothing.
  if (!ok || (field(obj, "sandboxLevel") && !read_text(obj, "sandboxLevel", level))) return std::nullopt;

  fs::path stored{root};
  std::error_code ec;
  // A stored root that is relative or no longer exists is replaced by the default in memory; the
  // file is not rewritten here.
  s.workspace_root = stored.is_absolute() && fs::exists(stored, ec) ? stored : default_workspace_root();
  // "YOLO" turns the mode on, and any other text means standard rather than an error.
  s.yolo = iequals_ascii(trust_mode, "yolo");
  // A blank model gives the default, while a non-blank one is kept with its surrounding spaces.
  s.command_planner_model = trim(model).empty() ? std::string(kDefaultPlannerModel) : model;
  s.command_planner_gguf_path = gguf;
  return s;
}

void init_agent_settings(AgentSettingsState& state) {
  // Stays empty when the folder, the file, its UTF-8 or its content fails, and each of these leads
  // to the defaults.
  std::optional<AgentSettings> loaded;
  if (auto path = settings_path()) {
    if (auto text = read_file(path.value()); text && is_valid_utf8(text.value()))
      loaded = settings_from_file_text(text.value());
  }
  AgentSettings next = loaded ? std::move(*loaded) : default_agent_settings();
  // The lock is taken only for the swap, after the file has been read.
  std::lock_guard lock(state.mu);
  state.settings = std::move(next);
}

OJson get_agent_settings(AgentSettingsState& state) {
  // The reload overwrites memory, so a change made there without saving is lost at this call.
  init_agent_settings(state);
  return settings_to_dto(read_settings(state));
}

Result<OJson> set_trust_mode(AgentSettingsState& state, std::string_view mode) {
  // An unknown mode is not refused; it switches yolo off.
  bool yolo = iequals_ascii(mode, "yolo");
  return update_settings(state, [&](AgentSettings& s) { s.yolo = yolo; });
}

Result<OJson> set_workspace_root(AgentSettingsState& state, std::string_view path) {
  fs::path input{std::string(trim(path))};
  // A relative path is joined to the default root, not to the current workspace: "proj" means
  // "proj" in the home folder.
  fs::path candidate = input.is_absolute() ? input : default_workspace_root() / input;
  std::error_code ec;
  // Canonical form needs an existing target, so a missing folder fails here, before the directory
  // test.
  fs::path canonical = fs::canonical(candidate, ec);
  if (ec) return Err{"Invalid workspace path: " + ec.message()};
  if (!fs::is_directory(canonical, ec)) return Err_("Workspace path must be an existing directory.");
  return update_settings(state, [&](AgentSettings& s) { s.workspace_root = canonical; });
}

Result<OJson> set_command_planner(AgentSettingsState& state, bool enabled, std::string_view model,
                                  bool use_chat_local_model, std::string_view gguf_path) {
  std::string planner_model(trim(model));
  if (planner_model.empty()) planner_model = kDefaultPlannerModel;
  // The GGUF path is stored without looking at the disk; local_gguf_chat_path checks it at each
  // use.
  std::string gguf(trim(gguf_path));
  return update_settings(state, [&](AgentSettings& s) {
    s.command_planner_enabled = enabled;
    s.command_planner_model = planner_model;
    s.command_planner_use_chat_local_model = use_chat_local_model;
    s.command_planner_gguf_path = gguf;
  });
}

// Both flags are written together, so a caller changing one must pass the other's current value.
Result<OJson> set_agent_experimental_flags(AgentSettingsState& state, bool use_gguf_for_local_chat,
                                           bool sandbox_shell_in_yolo) {
  return update_settings(state, [&](AgentSettings& s) {
    s.use_gguf_for_local_chat = use_gguf_for_local_chat;
    s.sandbox_shell_in_yolo = sandbox_shell_in_yolo;
  });
}

}  // namespace tavrin
