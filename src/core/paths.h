// Where the system's files live on Linux. The application data folder is
// $XDG_DATA_HOME (default ~/.local/share) / <application identifier> / "tavrin"; the cache
// folder is $XDG_CACHE_HOME (default ~/.cache) / <application identifier>. The resource
// folder holds read-only data shipped with the program (skill packs). Every lookup reads
// the environment at call time, so tests can point HOME and XDG_* at temporary folders.
// Errors are the display texts the callers wrap ("app data dir: {}").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavrin {

namespace fs = std::filesystem;

// The two files of the data folder that decide what the agent may do and record what it
// did; the agent's own tools may not replace them.
inline constexpr std::string_view kSettingsFileName = "agent-settings.json";
inline constexpr std::string_view kAuditLogFileName = "agent-audit.jsonl";

// The per-user application data folder named after the identifier ("$APPDATA").
Result<fs::path> app_data_root();
// The system's own data folder: app_data_root() / "tavrin".
Result<fs::path> app_data_dir();
// The per-user cache folder named after the identifier.
Result<fs::path> app_cache_dir();
// The folder of shipped read-only resources: $TAVRIN_RESOURCE_DIR when set, else the
// "share/tavrin" folder beside the executable's parent (install layout), else `dev`, the
// source tree's "resources" folder of development builds (empty: none).
Result<fs::path> app_resource_dir(const fs::path& dev);
// The user's home folder ($HOME), or an error text.
Result<fs::path> home_dir();
// The running executable's path.
Result<fs::path> executable_path();

// True when `path` is `root` or lies below it, compared whole component by component, so
// "/x/workshop" is not inside "/x/work". Pure text: resolve links first where they matter.
bool path_within(const fs::path& path, const fs::path& root);
// True when `path` lies strictly below `root` (the root itself excluded).
bool path_below(const fs::path& path, const fs::path& root);

}  // namespace tavrin
