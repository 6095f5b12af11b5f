// The chat-store, attachment and error-log commands. The clock they make chat ids,
// chat times and log stamps from can be given, so tests can set the time;
// register_chat_commands(table) uses the system clock.
#pragma once

#include "commands/command_table.h"
#include "storage/storage_clock.h"

namespace tavrin {

void register_chat_commands(CommandTable& table, UnixClock clock);

}  // namespace tavrin
