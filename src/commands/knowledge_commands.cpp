#include "commands/command_table.h"
#include "commands/registrations.h"

namespace tavrin {

void register_knowledge_commands(CommandTable&) {}

}  // namespace tavrin
