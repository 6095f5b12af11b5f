/*
 * Runs the bridge as a child process with files as its standard input and output. run() writes its
 * requests as numbered JSON lines, hands them to run_raw(), which forks, executes and waits, and
 * then sorts the printed replies back into request order by id.
 */
#include "support/bridge_child.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/atomic_file.h"
#include "core/child_run.h"
#include "settings/env_config.h"
#include "support/test_paths.h"

namespace tavrin::testing {

BridgeChild BridgeChild::isolated(const std::filesystem::path& home, const std::filesystem::path& cwd) {
  BridgeChild b{cwd, {{"HOME", home.string()}, {"PATH", "/usr/bin:/bin"},
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}}};
  for (auto n : kCloudApiKeyVars) b.env[std::string(n)] = "";
  for (auto n : kCloudBaseUrlVars) b.env[std::string(n)] = "";
  return b;
}

std::string BridgeChild::run_raw(const std::vector<std::string>& args, const std::string& input, int* status) const {
  TempDir io;
  const std::string in_path = (io.path() / "in").string(), out_path = (io.path() / "out").string();
  // The unnamed stream closes at the end of this statement, so the input is complete on disk
  // before the child opens it.
  std::ofstream(in_path, std::ios::binary) << input;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<std::string> argv_text = launcher;
  argv_text.push_back(bridge_path());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Both pointer arrays are built before the fork, leaving the child nothing but system calls
  // until execve.
  std::vector<char*> envp = exec_pointers(env_text);
  std::vector<char*> argv = exec_pointers(argv_text);
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(in_path.c_str(), O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int devnull = ::open("/dev/null", O_WRONLY);
    // Exit status 127 stands for a failed setup as well as a failed execve.
    if (in < 0 || out < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(devnull, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  // A child that exits with 3 gives 3; one ended by a signal gives -1.
  if (status) *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  auto printed = read_file(out_path);
  return printed.ok() ? printed.value() : std::string();
}

std::vector<OJson> BridgeChild::run(const std::vector<std::pair<std::string, OJson>>& requests) const {
  std::ostringstream input;
  int id = 0;
  for (const auto& [cmd, args] : requests)
    input << dump_compact(OJson{{"id", ++id}, {"cmd", cmd}, {"args", args}}) << "\n";
  std::map<int, OJson> by_id;
  std::istringstream out(run_raw({"--stdio"}, input.str()));
  for (std::string line; std::getline(out, line);) {
    auto j = parse_json_strict(line);
    // Lines that are not JSON or carry no numeric id are skipped; if an id repeats, the last line
    // wins.
    if (j && j.value().contains("id") && j.value()["id"].is_number()) by_id[j.value()["id"].get<int>()] = j.value();
  }
  std::vector<OJson> replies;
  // Indexing the map creates a null entry for an id that never came, which keeps replies aligned
  // with requests.
  for (int n = 1; n <= static_cast<int>(requests.size()); ++n) replies.push_back(by_id[n]);
  return replies;
}

}  // namespace tavrin::testing
