// The two update commands, check_for_updates and install_update, registered with the
// updater settings they use (the build's in the app, a test channel in tests). Both run
// on the worker pool and fail with plain message texts. After a successful install the
// command asks the app shell for a restart and never replies: its worker waits until the
// process is replaced.
#pragma once

#include "update/updater.h"

namespace tavrin {

class CommandTable;

void register_update_commands(CommandTable& table, UpdaterConfig config);

}  // namespace tavrin
