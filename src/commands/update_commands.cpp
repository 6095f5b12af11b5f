/*
 * Registers the update check and the installation on the async lane, with updater settings
 * supplied by the caller or taken from the build. An installation that succeeds leads to a restart
 * request and holds its worker.
 */
#include "commands/update_commands.h"

#include <unistd.h>

#include "commands/command_table.h"
#include "commands/registrations.h"

namespace tavrin {

void register_update_commands(CommandTable& t, UpdaterConfig config) {
  // Each handler captures its own copy of the settings, because it runs long after this function's
  // parameter is gone.
  t.add("check_for_updates", Lane::Async, [config](App&, const Args& args) -> CommandOutcome {
    auto channel = TRY(args.opt_text("channel"));
    return with_text(check_for_updates(config, std::move(channel)), [](const UpdateCheckResult& r) { return to_json(r); });
  });
  t.add("install_update", Lane::Async, [config](App& app, const Args& args) -> CommandOutcome {
    auto channel = TRY(args.opt_text("channel"));
    auto installed = install_update(config, std::move(channel));
    // A failed installation returns here, so no restart is requested and the page gets the error.
    if (!installed.ok()) return Err{std::move(installed).error()};
    app.app_shell.request_restart();
    // pause() returns after a handled signal, hence the loop.
    for (;;) ::pause();  // the process ends or is replaced; the call gets no reply
  });
}

void register_update_commands(CommandTable& t) { register_update_commands(t, build_updater_config()); }

}  // namespace tavrin
