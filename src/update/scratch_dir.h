// A fresh private folder (0700, random name) for one update step — a download, an
// unpacked package — removed with everything in it when the object goes. The object holds
// an exclusive lock (flock) on its folder while it lives, which the kernel drops when the
// process ends however it ends, so remove_stale_scratch_dirs() can tell the folders that
// killed processes left from those of a step still running in this or another process.
// Movable, not copyable. Thread-safe: each object owns its own folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/fd.h"
#include "core/result.h"

namespace tavrin {

class ScratchDir {
 public:
  // A new folder "<prefix>XXXXXX" inside `parent`.
  static Result<ScratchDir> make(const std::filesystem::path& parent, std::string_view prefix);
  ScratchDir(ScratchDir&& o) noexcept : path_(std::move(o.path_)), lock_(std::move(o.lock_)) { o.path_.clear(); }
  ScratchDir& operator=(ScratchDir&&) = delete;
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  ScratchDir(std::filesystem::path p, Fd lock) : path_(std::move(p)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  Fd lock_;
};

// Removes every folder "<prefix>…" in `parent` that no live ScratchDir holds. `before`,
// when given, runs first on each such folder while it is locked; when it fails the folder
// is kept and the failure is among those returned (one sentence each, joined by "; ").
Status remove_stale_scratch_dirs(const std::filesystem::path& parent, std::string_view prefix,
                                 const std::function<Status(const std::filesystem::path&)>& before = {});

}  // namespace tavrin
