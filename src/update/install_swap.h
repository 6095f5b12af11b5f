// All-or-nothing replacement of installed entries by staged ones, by renames on one file
// system. Each pair moves a staged file or folder into its installed place; where the
// installed one exists the two are exchanged atomically (renameat2 RENAME_EXCHANGE, or a
// rename to a backup beside the staged copy where the file system cannot exchange), so
// afterwards the staged paths hold the old entries. Pairs are applied in order (the
// running executable goes last); when one fails, the earlier ones are undone in reverse
// and the installation is as it was. Not safe against a second writer in the same
// folders; one install runs at a time per installation.
#pragma once

#include <filesystem>
#include <vector>

#include "core/result.h"

namespace tavrin {

struct SwapPair {
  std::filesystem::path staged;
  std::filesystem::path installed;
};

Status swap_in(const std::vector<SwapPair>& pairs);

}  // namespace tavrin
