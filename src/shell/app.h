// The application handle: what a command body receives besides its arguments. It lends
// the shell seam (windows, events, dialogs, lifecycle) and the managed states. The handle
// and everything it refers to outlive every command; copies are cheap references.
#pragma once

#include "shell/managed_state.h"
#include "shell/shell.h"

namespace tavrin {

struct App {
  Shell& shell;
  ManagedState& state;
};

}  // namespace tavrin
