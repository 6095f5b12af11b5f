// One running program per user. The first start takes an exclusive lock on a file in the
// user's runtime folder ($XDG_RUNTIME_DIR/<identifier>/, 0700) and listens on a Unix
// socket beside it; a later start finds the lock taken, sends "show" over the socket and
// ends, so two programs never share the chat store, the settings and the shortcut. The
// lock and the socket are closed on exec: a restart's new image takes them again, and no
// child process keeps them. Only peers of the same user are heard. Main thread.
#pragma once

#include <functional>
#include <optional>

#include "core/result.h"

namespace tavrin {

// What the first instance holds for the whole run.
struct InstanceClaim {
  int lock_fd = -1;
  int listen_fd = -1;  // -1 when the socket could not be made (no one can reach us then)
};

// The claim, or nothing when another instance holds the lock. An error means the lock
// could not be tried at all (the caller runs without it).
Result<std::optional<InstanceClaim>> claim_single_instance();

// Asks the running instance to show its window; waits a few seconds at most for its
// socket to appear (it may be starting). Error: it could not be reached.
Status ask_running_instance_to_show();

// Calls `on_show` on the main loop for each "show" a later start sends.
void serve_show_requests(const InstanceClaim& claim, std::function<void()> on_show);

}  // namespace tavrin
