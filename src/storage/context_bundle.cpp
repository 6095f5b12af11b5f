/*
 * Joins the store's fixed files and the files its manifest registers into one string. An index or
 * preferences file that exists but cannot be read as UTF-8 fails the whole build, as does a
 * malformed manifest, whereas a registered file that cannot be read is just left out.
 */
#include "storage/context_bundle.h"

#include <sys/stat.h>

namespace tavrin {
namespace {

constexpr std::string_view kSeparator = "\n\n---\n\n";

// A fixed file of the store, read when it exists and lies inside the root.
Result<std::optional<std::string>> read_store_file(const fs::path& root, const fs::path& p) {
  struct stat st;
  // No file and a file that resolves outside the root both give an empty optional, so the caller
  // drops the section and its separator.
  if (::stat(p.c_str(), &st) != 0) return std::optional<std::string>();
  if (!resolve_inside_knowledge_root(root, p.string(), "read")) return std::optional<std::string>();
  return std::optional(TRY(read_utf8_file(p)));
}

void append_category(std::string& out, const fs::path& root, std::string_view category,
                     const std::vector<KnowledgeFileEntry>& files) {
  // The heading waits for the first entry of the category, so a category without entries leaves no
  // trace in the text.
  bool heading = false;
  for (const auto& e : files) {
    if (e.category != category) continue;
    if (!heading) {
      out += "## Category: " + std::string(category) + "\n\n";
      heading = true;
    }
    if (!resolve_inside_knowledge_root(root, e.path, "read")) continue;
    if (e.extension == "md" || e.extension == "txt") {
      if (auto text = read_utf8_file(e.path)) out += "### " + e.name + "\n\n" + text.value() + "\n\n";
    } else {
      out += "- " + e.name + " (" + std::to_string(e.size_bytes) + " bytes)\n";
    }
  }
}

}  // namespace

Result<std::string> build_context_bundle(const fs::path& root) {
  std::string out = "# Tavrin agent context bundle\n\n";
  if (auto index = TRY(read_store_file(root, knowledge_index_path(root)))) {
    out += *index;
    out += kSeparator;
  }
  if (auto prefs = TRY(read_store_file(root, user_preferences_path(root)))) {
    out += "## User preferences\n\n";
    out += *prefs;
    out += kSeparator;
  }
  KnowledgeManifest manifest = TRY(load_manifest(root));
  for (auto category : kKnowledgeCategories) append_category(out, root, category, manifest.files);
  return out;
}

Result<std::string> get_agent_context_bundle() {
  fs::path root = TRY(init_knowledge_store());
  return build_context_bundle(root);
}

}  // namespace tavrin
