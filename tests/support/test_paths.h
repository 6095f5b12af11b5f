// Helpers shared by the test programs: a scratch HOME with its XDG folders for one test,
// and the paths of the built programs.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::testing {

// Points HOME, XDG_DATA_HOME and XDG_CACHE_HOME at a fresh folder for the lifetime of the
// object, and restores the previous values afterwards.
class ScratchHome {
 public:
  ScratchHome();
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;
  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path data_dir() const;  // the system's own data folder (…/tavrin)

 private:
  std::filesystem::path root_;
  std::string saved_[3];
  bool had_[3] = {false, false, false};
};

// A fresh temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string bridge_path() { return TAVRIN_BRIDGE_PATH; }
inline std::string source_dir() { return TAVRIN_SOURCE_DIR; }

}  // namespace tavrin::testing
