// install-host: runs one update command through the real command table and runner, with
// the updater settings given on the command line, the way the app runs it. It prints the
// command's reply ("reply ok: JSON" or "reply error: TEXT") and exits; a restart after
// an install replaces the process with the installed executable, started with this
// program's own arguments.
//   install-host --prefix DIR --stable URL --beta URL --key KEY --ca FILE COMMAND [CHANNEL]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "app_shell/headless_app_shell.h"
#include "commands/command_runner.h"
#include "commands/update_commands.h"
#include "update/restart.h"

using namespace tavrin;

namespace {

namespace fs = std::filesystem;

class HostAppShell : public HeadlessAppShell {
 public:
  HostAppShell(fs::path exe, char** argv) : exe_(std::move(exe)), argv_(argv) {}
  void request_restart() override {
    std::string error = exec_restart(exe_, argv_);
    std::printf("restart failed: %s\n", error.c_str());
    std::fflush(stdout);
    std::_Exit(3);
  }

 private:
  fs::path exe_;
  char** argv_;
};

}  // namespace

int main(int argc, char** argv) {
  UpdaterConfig config;
  std::string command;
  OJson args = OJson::object();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--prefix") config.target = Installation{next()};
    else if (a == "--stable") config.stable_endpoint = next();
    else if (a == "--beta") config.beta_endpoint = next();
    else if (a == "--key") config.public_key = next();
    else if (a == "--ca") config.ca_file = next();
    else if (command.empty()) command = a;
    else args["channel"] = a;
  }
  if (!config.target || command.empty()) {
    std::cerr << "usage: install-host --prefix DIR --stable URL --beta URL --key KEY --ca FILE COMMAND [CHANNEL]\n";
    return 2;
  }
  HostAppShell app_shell(config.target->executable(), argv);
  ManagedState state;
  CommandTable table;
  register_update_commands(table, config);
  CommandRunner runner(table, App{app_shell, state});
  bool known = runner.invoke(command, args, [](CommandReply reply) {
    if (reply.ok()) std::printf("reply ok: %s\n", reply.value().c_str());
    else std::printf("reply error: %s\n", reply.error().c_str());
    std::fflush(stdout);
  });
  if (!known) return 2;
  runner.drain();
  return 0;
}
