/*
 * Creates uniquely named folders under the system's temporary folder and removes them with their
 * owners; the scratch home also redirects three environment variables there meanwhile.
 */
#include "support/test_paths.h"

#include <cstdlib>
#include <system_error>

#include "core/identity.h"

namespace tavrin::testing {
namespace {
const char* kVars[3] = {"HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

std::filesystem::path make_temp(const char* prefix) {
  std::string templ = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X in place, so it needs a writable string; a failure gives an empty
  // path.
  char* made = ::mkdtemp(templ.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}
}  // namespace

// The old values must be read before the setenv calls below replace them. had_ keeps a variable
// that was empty apart from one that was unset.
ScratchHome::ScratchHome() : root_(make_temp("tavrin-home-")) {
  for (int i = 0; i < 3; ++i) {
    if (const char* v = std::getenv(kVars[i])) {
      had_[i] = true;
      saved_[i] = v;
    }
  }
  std::filesystem::create_directories(home());
  ::setenv("HOME", home().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home() / ".local/share").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home() / ".cache").c_str(), 1);
}

ScratchHome::~ScratchHome() {
  for (int i = 0; i < 3; ++i) {
    if (had_[i]) ::setenv(kVars[i], saved_[i].c_str(), 1);
    else ::unsetenv(kVars[i]);
  }
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

// Starts from the same folder the constructor puts in XDG_DATA_HOME.
std::filesystem::path ScratchHome::data_dir() const {
  return home() / ".local/share" / std::string(kAppIdentifier) / "tavrin";
}

TempDir::TempDir() : path_(make_temp("tavrin-tmp-")) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tavrin::testing
