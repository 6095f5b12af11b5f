// The agent context bundle: one Markdown text that carries the knowledge store to the
// model: a title, the index, the user-preferences file, then one section per category
// (in the store's category order) that inlines every registered ".md"/".txt" file and
// lists the others by name and size. Built fresh on every call; reads files only.
// Only files that resolve inside the knowledge root are read; an entry pointing
// elsewhere is skipped like an unreadable one. Errors are plain message texts.
#pragma once

#include <string>

#include "core/result.h"
#include "storage/knowledge.h"

namespace tavrin {

// Initialises the store, then builds the bundle from it.
Result<std::string> get_agent_context_bundle();
Result<std::string> build_context_bundle(const fs::path& root);

}  // namespace tavrin
