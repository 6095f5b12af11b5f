/*
 * Registers the platform query, which needs no arguments and no managed state.
 */
#include "commands/command_table.h"
#include "commands/registrations.h"
#include "shell/platform.h"

namespace tavrin {

void register_shell_commands(CommandTable& t) {
  t.add("get_platform_info", Lane::Serial, [](App&, const Args&) -> CommandOutcome {
    return to_json(get_platform_info());
  });
}

}  // namespace tavrin
