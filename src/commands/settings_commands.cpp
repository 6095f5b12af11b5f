#include "commands/command_table.h"
#include "commands/registrations.h"

namespace tavrin {

void register_settings_commands(CommandTable&) {}

}  // namespace tavrin
