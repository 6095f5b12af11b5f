#include "agent/terminal/shell_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <system_error>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace tavrin {
namespace {

constexpr std::string_view kProfileName = "yolo-shell.sb";
constexpr std::string_view kLauncher = "bwrap";

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_socket(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The folder the way the sandbox's mount table sees it: links resolved, so a bind of a
// linked folder lands where the files really are.
std::string real_path(const fs::path& p) {
  std::error_code ec;
  auto canon = fs::weakly_canonical(p, ec);
  return (ec ? p : canon).string();
}

// Folders whose sockets reach the desktop session: the per-user runtime folder (session
// bus, and on many systems the display server), the system bus and the X11 sockets.
std::vector<std::string> socket_dirs() {
  std::vector<std::string> dirs;
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) dirs.push_back(rt);
  dirs.push_back("/run/user/" + std::to_string(::getuid()));
  dirs.push_back("/run/dbus");
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& d : dirs) {
    std::string real = real_path(d);
    if (is_dir(real) && seen.insert(real).second) out.push_back(real);
  }
  return out;
}

// A session bus reached through a socket file ("unix:path=/x/bus,guid=..."): the file is
// covered with /dev/null so a connect fails even where its folder stays visible.
std::vector<std::string> bus_socket_files() {
  std::vector<std::string> out;
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!addr) return out;
  std::string_view rest(addr);
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view one = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    if (one.rfind("unix:", 0) != 0) continue;
    auto at = one.find("path=");
    if (at == std::string_view::npos) continue;
    std::string_view path = one.substr(at + 5);
    path = path.substr(0, path.find(','));
    std::string real = real_path(std::string(path));
    if (is_socket(real)) out.push_back(real);
  }
  return out;
}

void push(std::vector<std::string>& v, std::initializer_list<std::string_view> items) {
  for (auto s : items) v.emplace_back(s);
}

}  // namespace

const std::vector<std::string>& sandbox_temp_dirs() {
  static const std::vector<std::string> dirs = {"/tmp", "/var/tmp"};
  return dirs;
}

std::string escape_profile_string(std::string_view text) {
  std::string s = replace_all(std::string(text), "\\", "\\\\");
  return replace_all(std::move(s), "\"", "\\\"");
}

std::string sandbox_profile_text(const fs::path& workspace_root) {
  const auto& tmp = sandbox_temp_dirs();
  std::string out;
  out += "(version 1)\n";
  out += "; Tavrin YOLO shell sandbox \xE2\x80\x94 network off, writes limited to workspace + temp\n";
  out += "(deny default)\n";
  out += "(allow process-fork)\n";
  out += "(allow process-exec)\n";
  out += "(allow signal)\n";
  out += "(allow file-read*)\n";
  for (const std::string& dir : {utf8_lossy(workspace_root.string()), tmp[0], tmp[1]})
    out += "(allow file-write* (subpath \"" + escape_profile_string(dir) + "\"))\n";
  out += "(allow sysctl-read)\n";
  out += "(deny network*)\n";
  return out;
}

std::vector<std::string> bwrap_arguments(const fs::path& workspace_root, const std::string& shell,
                                         const std::vector<std::string>& shell_args) {
  std::vector<std::string> a;
  push(a, {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--unshare-net", "--die-with-parent"});
  std::string root = real_path(workspace_root);
  auto holds_workspace = [&](const std::string& dir) {
    return root == dir || (root.size() > dir.size() && root.compare(0, dir.size(), dir) == 0 && root[dir.size()] == '/');
  };
  // A socket folder that holds the workspace is hidden before the writable binds, so the
  // workspace inside it stays writable; every other one after them, so a socket folder
  // that lies inside a writable folder (a runtime folder under /tmp) stays hidden too.
  // "-try" lets a missing folder pass (nothing can be written there).
  const auto sockets = socket_dirs();
  for (const auto& dir : sockets)
    if (holds_workspace(dir)) push(a, {"--tmpfs", dir});
  push(a, {"--bind-try", root, root});
  for (const auto& dir : sandbox_temp_dirs()) push(a, {"--bind-try", dir, dir});
  for (const auto& dir : sockets)
    if (!holds_workspace(dir)) push(a, {"--tmpfs", dir});
  if (is_dir("/tmp/.X11-unix")) push(a, {"--tmpfs", "/tmp/.X11-unix"});
  for (const auto& sock : bus_socket_files()) push(a, {"--ro-bind", "/dev/null", sock});
  a.emplace_back("--");
  a.push_back(shell);
  a.insert(a.end(), shell_args.begin(), shell_args.end());
  return a;
}

Result<LaunchCommand> sandboxed_shell_command(const fs::path& workspace_root, const std::string& shell,
                                              const std::vector<std::string>& shell_args) {
  auto dir = app_data_dir();
  if (!dir.ok()) return Err{"app data dir: " + dir.error()};
  fs::path profile = dir.value() / std::string(kProfileName);
  TRY(write_file_atomic(profile, sandbox_profile_text(workspace_root)));
  return LaunchCommand{std::string(kLauncher), bwrap_arguments(workspace_root, shell, shell_args)};
}

}  // namespace tavrin
