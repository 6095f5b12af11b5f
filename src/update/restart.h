// Restarting into a freshly installed executable: the process image is replaced by the
// program at `executable`, started with the same argument vector, so the new version
// runs under the same process id with the same arguments and standard streams (and the
// given environment, ours by default). Every
// other descriptor is closed on the way. Call it once the event loop has ended (or from
// a process that has nothing left to finish).
#pragma once

#include <filesystem>
#include <unistd.h>

#include <string>

namespace tavrin {

// Returns only when the exec failed, with the reason.
std::string exec_restart(const std::filesystem::path& executable, char* const argv[], char* const envp[] = environ);

}  // namespace tavrin
