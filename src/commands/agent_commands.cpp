#include "commands/command_table.h"
#include "commands/registrations.h"

namespace tavrin {

void register_agent_commands(CommandTable&) {}

}  // namespace tavrin
