// tavrin-bridge: the app's command table and back end without a desktop, for tests and
// development. Transports:
//   --stdio          one JSON request per input line, one reply or event per output line
//   --http [PORT]    loopback HTTP: the embedded assets, POST /ipc/NAME (commands and the
//                    shell's own "shell:" calls), events as SSE, POST /__bridge/emit {event,
//                    payload} to send an event as the menus would
//   --list-commands  the registered command names, one a line
//   --dialog PATHS   queue an answer for the next open dialog (paths joined by ':'; empty = cancel)
//   --memory-keychain  keep credentials (and the approval-token secrets) in memory for this
//                    run instead of the desktop's keyring, for end-to-end runs without one
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "bridge/http_transport.h"
#include "bridge/stdio_transport.h"
#include "commands/command_runner.h"
#include "settings/env_config.h"
#include "settings/keychain.h"
#include "shell/backend_setup.h"
#include "shell/headless_shell.h"

using namespace tavrin;

namespace {

int usage() {
  std::cerr << "usage: tavrin-bridge --stdio | --http [PORT] | --list-commands [--dialog PATHS]... [--memory-keychain]\n";
  return 2;
}

std::vector<std::string> split_paths(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size() && !s.empty()) {
    auto colon = s.find(':', start);
    out.push_back(s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  protect_api_keys();  // before any thread: no child may read a key from us
  std::string mode;
  int port = 0;
  HeadlessShell shell;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--stdio" || a == "--list-commands") {
      mode = a;
    } else if (a == "--http") {
      mode = a;
      if (i + 1 < argc && std::strspn(argv[i + 1], "0123456789") == std::strlen(argv[i + 1]) && argv[i + 1][0])
        port = std::stoi(argv[++i]);
    } else if (a == "--dialog" && i + 1 < argc) {
      shell.push_dialog_answer(split_paths(argv[++i]));
    } else if (a == "--memory-keychain") {
      set_credential_store(memory_credential_store(std::make_shared<MemoryVault>()));
    } else {
      return usage();
    }
  }
  if (mode.empty()) return usage();

  CommandTable table;
  register_all_commands(table);
  if (mode == "--list-commands") {
    for (const auto& name : table.names()) std::cout << name << "\n";
    return 0;
  }

  ManagedState state;
  App app{shell, state};
  run_backend_setup(state.agent_settings);
  CommandRunner runner(table, app);
  if (mode == "--stdio") return run_stdio_transport(shell, runner, std::cin, std::cout);
  return run_http_transport(shell, runner, port);
}
