// Opening a gated path without following links: every component below the anchor folder
// must be a real folder or the final entry itself (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS, or a component walk with O_NOFOLLOW where the kernel lacks it).
// A link found anywhere on the way, or a ".." that leaves the anchor, fails with ELOOP or
// EXDEV. Descriptors are close-on-exec; the caller owns and closes them. Errors are errno
// values. Thread-safe.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "core/fd.h"
#include "core/result.h"

namespace tavrin {

namespace fs = std::filesystem;

using FdResult = Result<Fd, int>;

// `path` (absolute, below `anchor`) opened with `flags` (O_CLOEXEC added).
FdResult open_beneath(const fs::path& anchor, const fs::path& path, int flags, mode_t mode = 0);
// `rel` below the folder `dir_fd`, the same way.
FdResult open_beneath_at(int dir_fd, const fs::path& rel, int flags, mode_t mode = 0);
// The folder holding `path`, creating missing folders on the way (0777 before the umask).
FdResult open_parent_creating(const fs::path& anchor, const fs::path& path);

}  // namespace tavrin
