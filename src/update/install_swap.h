// All-or-nothing replacement of installed entries by staged ones, by renames on one file
// system. Each pair moves a staged file or folder into its installed place; where the
// installed one exists the two are exchanged atomically (renameat2 RENAME_EXCHANGE, or a
// rename to a backup beside the staged copy where the file system cannot exchange), so
// afterwards the staged paths hold the old entries. Pairs are applied in order (the
// running executable goes last); when one fails, the earlier ones are undone in reverse
// and the installation is as it was.
//
// A process can end between two renames (killed, a power cut), so the swap keeps a
// journal: before each pair it writes, atomically, the plan (every pair with the identity
// of its staged and installed entry) and the pair it is about to apply, and a last time
// once all are applied. recover_swap() reads it after such an end and makes the
// installation whole again: new everywhere when every pair was applied, else old
// everywhere. It tells an applied pair by the identity of what now stands at its installed
// path, so it may run any number of times. Not safe against a second writer in the same
// folders; one install runs at a time per installation.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "core/result.h"

namespace tavrin {

struct SwapPair {
  std::filesystem::path staged;
  std::filesystem::path installed;
};

struct SwapOptions {
  std::filesystem::path journal;  // where the swap records its progress; empty: nowhere
  // Test seam: called after each journal write and each rename or folder made, numbered
  // from 0, so a test can end the process there.
  std::function<void(int step)> after_step;
  bool no_exchange = false;  // test seam: swap as on a file system that cannot exchange
};

Status swap_in(const std::vector<SwapPair>& pairs, const SwapOptions& options = {});

// Completes or undoes the swap that `journal` records; nothing to do when there is none
// or it is complete. Errors: what could not be read or put back.
Status recover_swap(const std::filesystem::path& journal);

}  // namespace tavrin
