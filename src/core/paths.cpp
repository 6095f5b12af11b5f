/*
 * Works out folder locations from environment variables and the running program's own path, and
 * compares paths by their components. The per-user folders build on each other: an XDG variable or
 * the home folder gives the base, and the application's names are appended. Nothing is created
 * here, and an error from a lower step is passed up unchanged.
 */
#include "core/paths.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <system_error>

#include "core/identity.h"

namespace tavrin {
namespace {

// An unset variable and an empty one look the same to callers.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else HOME/fallback.
Result<fs::path> xdg_dir(const char* var, const char* fallback) {
  std::string v = env_or_empty(var);
  // A relative value is ignored, and the fallback below the home folder is used.
  if (!v.empty() && v[0] == '/') return fs::path(v);
  auto home = home_dir();
  if (!home) return Err{home.error()};
  return home.value() / fallback;
}

}  // namespace

Result<fs::path> home_dir() {
  std::string home = env_or_empty("HOME");
  if (home.empty()) return Err_("the home folder is unknown (HOME is not set)");
  return fs::path(home);
}

Result<fs::path> app_data_root() {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return Err{base.error()};
  return base.value() / std::string(kAppIdentifier);
}

Result<fs::path> app_data_dir() {
  auto root = app_data_root();
  if (!root) return Err{root.error()};
  return root.value() / "tavrin";
}

Result<fs::path> app_cache_dir() {
  auto base = xdg_dir("XDG_CACHE_HOME", ".cache");
  if (!base) return Err{base.error()};
  return base.value() / std::string(kAppIdentifier);
}

Result<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Err{"cannot find the running program: " + ec.message()};
  return p;
}

namespace {
// Walks `root`'s components against `path`; where the walk ends in `path`, or nothing.
std::optional<fs::path::iterator> match_components(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator of the root
    // Comparing before advancing also covers a root longer than the path, which gives no match.
    if (p == path.end() || *p != *r) return std::nullopt;
    ++p;
  }
  return p;
}
}  // namespace

bool path_within(const fs::path& path, const fs::path& root) { return match_components(path, root).has_value(); }

bool path_below(const fs::path& path, const fs::path& root) {
  auto rest = match_components(path, root);
  if (!rest) return false;
  // What is left may be just the empty component of a trailing separator: `/x/work/` is not below
  // `/x/work`, but `/x/work/a` is.
  for (auto it = *rest; it != path.end(); ++it)
    if (!it->empty()) return true;
  return false;
}

Result<fs::path> app_resource_dir(const fs::path& dev) {
  std::string over = env_or_empty("TAVRIN_RESOURCE_DIR");
  // The override is returned without checking that the folder exists, and nothing else is tried.
  if (!over.empty()) return fs::path(over);
  // Passing an error code keeps is_directory from throwing; a folder that cannot be examined
  // counts as absent and the search goes on.
  std::error_code ec;
  if (auto exe = executable_path()) {
    // For a program at `/usr/bin/app` this gives `/usr/share/tavrin`.
    fs::path installed = exe.value().parent_path().parent_path() / "share" / "tavrin";
    if (fs::is_directory(installed, ec)) return installed;
    fs::path beside = exe.value().parent_path() / "resources";
    if (fs::is_directory(beside, ec)) return beside;
  }
  if (!dev.empty() && fs::is_directory(dev, ec)) return dev;
  return Err_("the resource folder of the application was not found");
}

}  // namespace tavrin
