// Installs a verified release package in place of an installation. An installation is a
// prefix laid out as `cmake --install` lays it out: <prefix>/bin/tavrin and
// <prefix>/share/tavrin; the package is a .tar.gz of exactly that tree. The package is
// unpacked into a new folder inside the prefix, beside the installed entries; the
// unpacked executable must start and report the offered version (`--version` printing
// "Tavrin <version>"); then the shared files and, last, the executable are swapped in by
// renames. Any failure leaves the installation exactly as it was and removes the new
// folder. Blocking (unpacking, the probe); installs from one process run one at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "config/semver.h"
#include "core/result.h"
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
};

Status install_package(const Installation& target, const std::filesystem::path& package,
                       const SemVer& version, const InstallOptions& options = {});

}  // namespace tavrin
