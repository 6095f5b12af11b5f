// Runs build/tavrin-bridge --stdio as a child with exactly the environment a test gives
// (nothing inherited), in a chosen working folder, and collects its replies by id.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "model/env_config.h"
#include "support/test_paths.h"

namespace tavrin::testing {

struct BridgeChild {
  std::filesystem::path cwd;
  std::map<std::string, std::string> env;
  std::vector<std::string> launcher;  // a program that starts the bridge (its arguments before it)

  // A child with HOME at `home`, a keychain that cannot be reached, and every cloud
  // variable set empty, so neither a .env file nor the developer's keyring can leak in.
  static BridgeChild isolated(const std::filesystem::path& home, const std::filesystem::path& cwd) {
    BridgeChild b{cwd, {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"},
                        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}};
    for (auto n : kCloudApiKeyVars) b.env[std::string(n)] = "";
    for (auto n : kCloudBaseUrlVars) b.env[std::string(n)] = "";
    return b;
  }

  // Sends the requests ({cmd, args}) with ids 1..n; returns the replies in the same order.
  std::vector<OJson> run(const std::vector<std::pair<std::string, OJson>>& requests) const {
    TempDir io;
    std::string in_path = (io.path() / "in").string(), out_path = (io.path() / "out").string();
    {
      std::ofstream in(in_path);
      int id = 0;
      for (const auto& [cmd, args] : requests)
        in << dump_compact(OJson{{"id", ++id}, {"cmd", cmd}, {"args", args}}) << "\n";
    }
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bridge = bridge_path();
    pid_t pid = ::fork();
    if (pid == 0) {
      int in = ::open(in_path.c_str(), O_RDONLY);
      int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int devnull = ::open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(devnull, 2);
      std::vector<std::string> words = launcher;
      words.push_back(bridge);
      words.push_back("--stdio");
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::execve(words[0].c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::map<int, OJson> by_id;
    std::ifstream out(out_path);
    for (std::string line; std::getline(out, line);) {
      auto j = parse_json_strict(line);
      if (j && j.value().contains("id") && j.value()["id"].is_number()) by_id[j.value()["id"].get<int>()] = j.value();
    }
    std::vector<OJson> replies;
    for (int id = 1; id <= static_cast<int>(requests.size()); ++id) replies.push_back(by_id[id]);
    return replies;
  }
};

}  // namespace tavrin::testing
