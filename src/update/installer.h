// Installs a verified release package in place of an installation. An installation is a
// prefix laid out as `cmake --install` lays it out: <prefix>/bin/tavrin and
// <prefix>/share/tavrin; the package is a .tar.gz of exactly that tree. The package is
// unpacked into a new folder inside the prefix, beside the installed entries; the
// unpacked executable must start and report the offered version (`--version` printing
// "Tavrin <version>"); then the shared files and, last, the executable are swapped in by
// renames. Any failure leaves the installation exactly as it was and removes the new
// folder. A process that ends during the swap leaves the folder with the swap's journal
// (install_swap.h); recover_installation(), which every install also runs first, makes
// the installation whole from it and removes the folders of earlier attempts. Blocking
// (unpacking, the probe); installs from one process run one at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"
#include "update/semver.h"
#include "update/tar_unpack.h"

namespace tavrin {

struct Installation {
  std::filesystem::path prefix;
  std::filesystem::path executable() const { return prefix / "bin" / "tavrin"; }
  std::filesystem::path shared() const { return prefix / "share" / "tavrin"; }
};

// The installation the running executable belongs to; an error when it does not run as
// <prefix>/bin/tavrin (a build folder, the bridge).
Result<Installation> running_installation();

struct InstallOptions {
  std::chrono::milliseconds probe_timeout{10000};
  UnpackLimits limits;
  std::function<void(int step)> after_swap_step;  // test seams (SwapOptions)
  bool swap_without_exchange = false;
};

Status install_package(const Installation& target, const std::filesystem::path& package,
                       const SemVer& version, const InstallOptions& options = {});
// The same from the open package file `package_fd`, read from its start (the caller keeps
// it): what was verified through that descriptor is what gets installed.
Status install_package(const Installation& target, int package_fd, const SemVer& version,
                       const InstallOptions& options = {});

// Completes or undoes an install in `target` that ended during its swap and removes the
// staging folders earlier installs left there; the folder of an install still running,
// in this process or another, is left alone. Errors: what could not be put back or
// removed (that folder is then kept for the next try).
Status recover_installation(const Installation& target);

}  // namespace tavrin
