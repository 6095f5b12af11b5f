/*
 * Replaces an installation with the contents of a package in a fixed order: recover, unpack, check
 * the layout, probe, swap. The path overload of install_package() only opens the file; the
 * descriptor overload holds a process-wide lock and works in a scratch folder inside the prefix.
 * Once recovery is over, the installed entries stay untouched until swap_in(), so a failure before
 * it leaves nothing to undo.
 */
#include "update/installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <system_error>

#include "core/child_run.h"
#include "core/identity.h"
#include "core/paths.h"
#include "update/install_swap.h"
#include "update/scratch_dir.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Recovery finds leftover folders by this prefix and their journal by the name below; if either
// changes, a new version no longer recovers an update that an older one left interrupted.
constexpr std::string_view kStagingPrefix = ".tavrin-update-";
constexpr const char* kJournalName = "swap.json";

// The unpacked tree must be the installation's tree and nothing else. Its launcher entry
// and icon (share/applications, share/icons) may come with it; they name the program and
// draw its icon, which need no update, so they stay as installed.
Status check_layout(const fs::path& root) {
  // Passes when the entries directly in `rel` all have a listed name; a listed name may be absent.
  // A folder that cannot be opened gives no entries, so `ec` is tested after the loop.
  auto only = [&root](const fs::path& rel, std::initializer_list<std::string_view> names) -> Status {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root / rel, ec)) {
      auto name = e.path().filename().string();
      if (std::find(names.begin(), names.end(), name) == names.end())
        return Err{"the package holds " + (rel / name).relative_path().string() +
                   ", which is not part of an installation (only bin/tavrin, share/tavrin and the launcher "
                   "entry and icon are)"};
    }
    if (ec) return Err{"the unpacked package could not be read: " + ec.message()};
    return {};
  };
  struct stat st {};
  // lstat does not follow links, so a symbolic link in place of the executable, or of the folder
  // below, fails the type test.
  if (::lstat((root / "bin" / "tavrin").c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
    return Err_("the package holds no executable bin/tavrin");
  if (::lstat((root / "share" / "tavrin").c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Err_("the package holds no share/tavrin folder");
  TRY(only("", {"bin", "share"}));
  TRY(only("bin", {"tavrin"}));
  TRY(only("share", {"tavrin", "applications", "icons"}));
  return {};
}

Status probe(const fs::path& exe, const SemVer& version, std::chrono::milliseconds timeout) {
  auto run = run_child({exe.string(), "--version"}, timeout);
  if (!run.ok()) return Err{"the new version could not be started: " + run.error()};
  if (run->timed_out) return Err_("the new version did not answer when started");
  if (run->exit_code != 0)
    return Err{"the new version failed to start (exit status " + std::to_string(run->exit_code) + ")"};
  std::string expected = std::string(kProductName) + " " + version.to_string();
  // Only the first line counts; without a newline, find() gives npos and the whole output is
  // compared.
  std::string first = run->out.substr(0, run->out.find('\n'));
  if (first != expected)
    return Err{"the new version reports \"" + first + "\" instead of \"" + expected + "\""};
  return {};
}

}  // namespace

Result<Installation> running_installation() {
  auto exe = TRY(executable_path());
  if (exe.filename() != "tavrin" || exe.parent_path().filename() != "bin")
    return Err{"this copy of " + std::string(kProductName) + " (" + exe.string() +
               ") was not installed from a release package, so it cannot update itself"};
  // Two levels up from the executable: /opt/t/bin/tavrin gives the prefix /opt/t.
  return Installation{exe.parent_path().parent_path()};
}

Status recover_installation(const Installation& target) {
  // After an interrupted swap the staging folder can hold the only copy of the old entries, so its
  // journal must be settled before the folder is removed.
  return remove_stale_scratch_dirs(target.prefix, kStagingPrefix,
                                   [](const fs::path& dir) { return recover_swap(dir / kJournalName); });
}

Status install_package(const Installation& target, const fs::path& package, const SemVer& version,
                       const InstallOptions& options) {
  int fd = ::open(package.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{"the package could not be opened: " + std::string(std::strerror(errno))};
  Status st = install_package(target, fd, version, options);
  ::close(fd);
  return st;
}

Status install_package(const Installation& target, int package_fd, const SemVer& version,
                       const InstallOptions& options) {
  static std::mutex one_at_a_time;  // two installs from this process never interleave their renames
  std::lock_guard lock(one_at_a_time);
  if (auto earlier = recover_installation(target); !earlier.ok())
    return Err{"an earlier update was interrupted and could not be undone: " + earlier.error()};
  auto staging = TRY(ScratchDir::make(target.prefix, kStagingPrefix));
  // The package gets a subfolder of its own, which keeps the journal beside the unpacked tree and
  // out of the layout check.
  fs::path tree = staging.path() / "new";
  if (::mkdir(tree.c_str(), 0755) != 0) return Err{"could not make " + tree.string() + ": " + std::strerror(errno)};
  TRY(unpack_tar_gz(package_fd, tree, options.limits));
  TRY(check_layout(tree));
  // The probe runs the staged copy, so the layout check must come first: it has shown that this
  // path is a regular executable file.
  TRY(probe(tree / "bin" / "tavrin", version, options.probe_timeout));
  // Pairs are applied in list order: if the executable cannot be swapped, swap_in() puts the
  // shared folder back. After success the staged paths hold the old entries.
  return swap_in({{tree / "share" / "tavrin", target.shared()}, {tree / "bin" / "tavrin", target.executable()}},
                 SwapOptions{staging.path() / kJournalName, options.after_swap_step, options.swap_without_exchange});
}

}  // namespace tavrin
