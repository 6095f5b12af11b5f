// The one way a test starts build/tavrin-bridge: as a child with exactly the environment
// the test gives (nothing inherited), in a chosen working folder, its standard input read
// from the given text and its output collected. The cleaned environment keeps every API
// key and endpoint of the developer's, and the developer's keyring, away from the bridge.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace tavrin::testing {

struct BridgeChild {
  std::filesystem::path cwd;
  std::map<std::string, std::string> env;
  std::vector<std::string> launcher;  // a program that starts the bridge (its arguments before it)

  // A child with HOME at `home` (and no XDG folders of its own), PATH, a keychain that
  // cannot be reached, and every cloud variable set empty, so neither a .env file nor the
  // developer's environment or keyring can leak in.
  static BridgeChild isolated(const std::filesystem::path& home, const std::filesystem::path& cwd);

  // Runs the bridge with `args` and `input` on its standard input; gives what it printed
  // on its standard output, and its exit status in `status` when given.
  std::string run_raw(const std::vector<std::string>& args, const std::string& input, int* status = nullptr) const;
  // Sends the requests ({cmd, args}) over --stdio with ids 1..n; the replies in the same
  // order (null where none came).
  std::vector<OJson> run(const std::vector<std::pair<std::string, OJson>>& requests) const;
};

}  // namespace tavrin::testing
