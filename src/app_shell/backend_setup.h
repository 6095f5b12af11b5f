// The start-up steps of the back end that need no desktop, shared by the app's setup
// sequence and the bridge, in this order: load the .env files, remove the temporary files
// that killed saves left in the program's own folders, initialise the knowledge store (its
// result ignored), read the agent settings file into AgentSettingsState.
// Never fails; call once, on the main thread, before the first command runs.
#pragma once

#include "settings/agent_settings.h"

namespace tavrin {

void run_backend_setup(AgentSettingsState& settings);

}  // namespace tavrin
