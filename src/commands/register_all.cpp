/*
 * Fills the caller's command table group by group; a new group needs a call here besides its
 * declaration in registrations.h.
 */
#include "commands/command_table.h"
#include "commands/registrations.h"

namespace tavrin {

void register_all_commands(CommandTable& table) {
  register_window_commands(table);
  register_update_commands(table);
  register_settings_commands(table);
  register_model_commands(table);
  register_agent_commands(table);
  register_gate_commands(table);
  register_automation_commands(table);
  register_chat_commands(table);
  register_knowledge_commands(table);
}

}  // namespace tavrin
