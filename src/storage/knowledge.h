// The knowledge store: a folder of files kept for the model ("knowledge" in the
// application data folder) with four category folders, a manifest of every file copied
// in ("manifest.json"), an index that every change appends a dated note to ("INDEX.md")
// and the user-preferences file ("preferences/user-preferences.md"). There is no cache
// or lock: each operation re-creates what is missing, reads the manifest, changes it and
// writes it back whole (atomically) before it returns.
//
// Errors are plain message texts, shown to the user unchanged. Files named by manifest
// entries are only read or deleted when they resolve inside the knowledge root; an entry
// that points elsewhere (a hand-edited manifest) is refused.
//
// Not synchronised: callers run the operations one at a time (the serial command lane).
// Time stamps come from the `now` argument (Unix seconds) so tests can fix them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tavrin {

namespace fs = std::filesystem;

// The categories in the order the context bundle walks them.
inline constexpr std::array<std::string_view, 4> kKnowledgeCategories = {"skills", "agents", "preferences",
                                                                         "uploads"};
extern const std::string_view kKnowledgeIndexTemplate;   // "INDEX.md", 342 bytes
extern const std::string_view kUserPreferencesTemplate;  // "user-preferences.md", 194 bytes

struct KnowledgeFileEntry {
  std::string id;        // category + "-" + hex hash of `path`
  std::string name;      // file name of the stored copy
  std::string category;
  std::string path;      // full path of the stored copy
  std::uint64_t size_bytes = 0;
  std::string updated_at;  // decimal Unix seconds
  std::string extension;   // lower case, no dot; may be empty
};

struct KnowledgeManifest {
  std::uint32_t version = 1;
  std::vector<KnowledgeFileEntry> files;  // registration order
};

OJson knowledge_entry_json(const KnowledgeFileEntry& entry);
OJson knowledge_entries_json(const std::vector<KnowledgeFileEntry>& entries);
OJson knowledge_manifest_json(const KnowledgeManifest& manifest);
Result<KnowledgeManifest> parse_knowledge_manifest(std::string_view text);

// Current Unix seconds (0 before 1970).
std::uint64_t unix_now_secs();

// ---- building blocks shared with skill packs and the context bundle ----

// Creates the root, its category folders and the two templated files when missing;
// existing files are never touched. Gives the root.
Result<fs::path> init_knowledge_store();
fs::path knowledge_index_path(const fs::path& root);
fs::path user_preferences_path(const fs::path& root);
// A fresh manifest when "manifest.json" is absent (nothing is written).
Result<KnowledgeManifest> load_manifest(const fs::path& root);
Status save_manifest(const fs::path& root, const KnowledgeManifest& manifest);
// Adds (or moves to the end) the entry for `stored` and returns a copy; memory only.
Result<KnowledgeFileEntry> register_file(KnowledgeManifest& manifest, std::string_view category, const fs::path& stored,
                                 std::uint64_t now);
// Appends "\n- **{now}**: {note}\n" to INDEX.md.
Status touch_index(const fs::path& root, std::string_view note, std::uint64_t now);
// Copies `source` to `target`, replacing whatever is there (a link is replaced, never
// written through).
Status copy_into_store(const fs::path& source, const fs::path& target);
// `path` (an entry's path) resolved with every link followed, when it lies strictly
// inside `root`; otherwise a refusal naming `action` ("read", "delete").
Result<fs::path> resolve_inside_knowledge_root(const fs::path& root, std::string_view path,
                                               std::string_view action);

// The whole file as UTF-8 text; bytes that are not UTF-8 are an error.
Result<std::string> read_utf8_file(const fs::path& path);

// Letters and digits of any script, "-", "_" and "." kept; every other character "_".
std::string clean_file_name(std::string_view name);
// The part after the last dot of a file name (none when the only dot leads), as bytes.
std::string_view file_name_extension(std::string_view name);

// SipHash-1-3 with a zero key over `text` followed by one byte 0xFF; fails only when the
// crypto library lacks SipHash.
Result<std::uint64_t> knowledge_path_hash(std::string_view text);
// category + "-" + the hash in lower-case hex without leading zeros.
Result<std::string> knowledge_file_id(std::string_view category, std::string_view path);

// ---- the operations behind the commands ----

// The root as text (invalid UTF-8 replaced), after initialising the store.
Result<std::string> knowledge_root_text();
Result<std::vector<KnowledgeFileEntry>> list_knowledge_files(const std::optional<std::string>& category);
Result<std::vector<KnowledgeFileEntry>> import_knowledge_files(const std::vector<std::string>& source_paths,
                                                               const std::string& category, std::uint64_t now);
Result<std::string> read_knowledge_file(const std::string& id);
Status delete_knowledge_file(const std::string& id, std::uint64_t now);
Status append_user_preference(const std::string& note, const std::optional<std::string>& source,
                              std::uint64_t now);

}  // namespace tavrin
