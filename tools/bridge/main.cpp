// tavrin-bridge: the app's command table and back end without a desktop, for tests and
// development. Transports:
//   --stdio          one JSON request per input line, one reply or event per output line
//   --http [PORT]    loopback HTTP: the embedded assets, POST /ipc/NAME (commands and the
//                    app shell's own "shell:" calls), events as SSE, POST /__bridge/emit {event,
//                    payload} to send an event as the menus would
//   --list-commands  the registered command names, one a line
//   --dialog PATHS   queue an answer for the next open dialog (paths joined by ':'; empty = cancel)
//   --memory-keychain  keep credentials (and the approval-token secrets) in memory for this
//                    run instead of the desktop's keyring, for end-to-end runs without one
// A refused argument (an unknown one, a port out of range, a flag without its value, two
// transports) ends the program with one line on the standard error and status 2.
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_shell/backend_setup.h"
#include "app_shell/headless_app_shell.h"
#include "bridge/http_transport.h"
#include "bridge/stdio_transport.h"
#include "commands/command_runner.h"
#include "settings/env_config.h"
#include "settings/keychain.h"

using namespace tavrin;

namespace {

constexpr const char* kUsage =
    "usage: tavrin-bridge --stdio | --http [PORT] | --list-commands [--dialog PATHS]... [--memory-keychain]";

int usage() {
  std::cerr << kUsage << "\n";
  return 2;
}

// A refused argument: one line on the standard error, and the usage status.
int refuse(const std::string& why) {
  std::cerr << "tavrin-bridge: " << why << "\n";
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

// A port number: decimal digits only, 0 (any free port) to 65535.
std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || text[0] == '-' || port > 65535)
    return std::nullopt;
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  protect_api_keys();  // before any thread: no child may read a key from us
  std::string mode;
  int port = 0;
  HeadlessAppShell app_shell;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const bool has_value = i + 1 < argc && std::string_view(argv[i + 1]).rfind("--", 0) != 0;
    if (a == "--stdio" || a == "--list-commands" || a == "--http") {
      if (!mode.empty() && mode != a)
        return refuse("choose one of --stdio, --http and --list-commands, not " + mode + " and " + a);
      mode = a;
      if (a == "--http" && has_value) {
        auto p = parse_port(argv[++i]);
        if (!p) return refuse("--http takes a port from 0 to 65535, not \"" + std::string(argv[i]) + "\"");
        port = *p;
      }
    } else if (a == "--dialog") {
      if (i + 1 >= argc) return refuse("--dialog needs the paths of one answer, joined by ':' (empty for a cancel)");
      app_shell.push_dialog_answer(split_paths(argv[++i]));
    } else if (a == "--memory-keychain") {
      set_credential_store(memory_credential_store(std::make_shared<MemoryVault>()));
    } else {
      return refuse("unknown argument \"" + a + "\" (" + kUsage + ")");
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
  App app{app_shell, state};
  run_backend_setup(state.agent_settings);
  CommandRunner runner(table, app);
  if (mode == "--stdio") return run_stdio_transport(app_shell, runner, std::cin, std::cout);
  return run_http_transport(app_shell, runner, port);
}
