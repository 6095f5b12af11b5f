// Unpacks a gzip-compressed tar archive (ustar, with pax and GNU long-name records) into
// a fresh, empty folder, reading the archive as a stream. It refuses, before writing the
// entry, absolute paths, ".." components, an entry below a link or a file, the same path
// twice, links that point outside the folder (hard links only to files unpacked before),
// names and link targets with a NUL byte (pax records may carry one), links and folders
// whose header declares contents, device files, FIFOs and other special entries, and
// archives past the size or entry limits. Regular files keep their permission bits without set-id and sticky bits and
// without write access for group and others. On failure the folder keeps whatever was
// unpacked so far; the caller removes it. Thread-safe (no shared state).
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/result.h"

namespace tavrin {

struct UnpackLimits {
  std::uint64_t max_bytes = std::uint64_t{1} << 30;  // sum of the entries' sizes
  std::size_t max_entries = 50000;
};

Status unpack_tar_gz(const std::filesystem::path& archive, const std::filesystem::path& dest,
                     const UnpackLimits& limits = {});
// The same from the open file `archive_fd`, read from its start (the caller keeps it).
Status unpack_tar_gz(int archive_fd, const std::filesystem::path& dest, const UnpackLimits& limits = {});

}  // namespace tavrin
