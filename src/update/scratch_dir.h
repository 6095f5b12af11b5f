// A fresh private folder (0700, random name) for one update step — a download, an
// unpacked package — removed with everything in it when the object goes. Movable, not
// copyable. Thread-safe: each object owns its own folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace tavrin {

class ScratchDir {
 public:
  // A new folder "<prefix>XXXXXX" inside `parent`.
  static Result<ScratchDir> make(const std::filesystem::path& parent, std::string_view prefix);
  ScratchDir(ScratchDir&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  ScratchDir& operator=(ScratchDir&&) = delete;
  ~ScratchDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchDir(std::filesystem::path p) : path_(std::move(p)) {}
  std::filesystem::path path_;
};

}  // namespace tavrin
