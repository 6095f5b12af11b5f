/*
 * Keeps a folder of copied files and the JSON manifest that describes them in step. The operations
 * that work on entries create what the store lacks, load the manifest into memory, do their work
 * on files and entries, save the manifest and append a note to the index, in that order. A failure
 * on the way returns at once through TRY, so the manifest on disk changes only after the file work
 * is done. Paths taken from entries pass resolve_inside_knowledge_root before a file is read or
 * deleted.
 */
#include "storage/knowledge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "core/atomic_file.h"
#include "core/fd.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_case.h"

namespace tavrin {

const std::string_view kKnowledgeIndexTemplate =
    "# Tavrin knowledge base\n"
    "\n"
    "Upload skills, agent briefs, and reference files so models stay customized.\n"
    "\n"
    "| Folder | Purpose |\n"
    "|--------|---------|\n"
    "| `skills/` | Reusable skill instructions (`.md`, `.txt`) |\n"
    "| `agents/` | Agent personas and knowledge |\n"
    "| `preferences/` | Auto-updated user preferences |\n"
    "| `uploads/` | General reference files |\n"
    "\n";

const std::string_view kUserPreferencesTemplate =
    "# Tavrin user preferences\n"
    "\n"
    "Agents read and update this file to remember how you like to work.\n"
    "\n"
    "## Notes\n"
    "\n"
    "- Add preferences by using Settings \u2192 Knowledge, or let Tavrin learn from your chats.\n"
    "\n";

namespace {


// stat follows links, so a dangling link counts as missing. A file without read permission still
// counts as present, and the later read reports the error.
bool metadata_readable(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

bool is_category(std::string_view c) {
  return std::find(kKnowledgeCategories.begin(), kKnowledgeCategories.end(), c) != kKnowledgeCategories.end();
}

Status write_template_if_missing(const fs::path& p, std::string_view text) {
  if (metadata_readable(p)) return {};
  return write_file_atomic(p, text);
}

// ---- manifest reading: every declared key required, others ignored ----

std::string invalid_type(const OJson& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}

// The pointer looks into `obj`, so it is good only while the parsed document lives and stays
// unchanged.
Result<const OJson*> field(const OJson& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return Err{"missing field `" + std::string(key) + "`"};
  return &*it;
}

Result<std::string> text_field(const OJson& obj, const char* key) {
  const OJson* v = TRY(field(obj, key));
  if (!v->is_string()) return Err{invalid_type(*v, "a string")};
  return v->get<std::string>();
}

Result<std::uint64_t> unsigned_field(const OJson& obj, const char* key, std::uint64_t max, const char* what) {
  const OJson* v = TRY(field(obj, key));
  // A number that is negative, fractional or above `max` falls through to "invalid value", and
  // anything else to "invalid type". For a u32, 4294967295 passes, 4294967296 is an invalid value
  // and the string "1" an invalid type.
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= max) return v->get<std::uint64_t>();
  if (v->is_number()) return Err{"invalid value: " + describe_json_value(*v) + ", expected " + what};
  return Err{invalid_type(*v, what)};
}

// The first missing or mistyped field ends the parse, and parse_knowledge_manifest passes the
// error on, so one broken entry makes the whole manifest fail to load.
Result<KnowledgeFileEntry> parse_entry(const OJson& v) {
  if (!v.is_object()) return Err{invalid_type(v, "struct KnowledgeFileEntry")};
  KnowledgeFileEntry e;
  e.id = TRY(text_field(v, "id"));
  e.name = TRY(text_field(v, "name"));
  e.category = TRY(text_field(v, "category"));
  e.path = TRY(text_field(v, "path"));
  e.size_bytes = TRY(unsigned_field(v, "size_bytes", UINT64_MAX, "u64"));
  e.updated_at = TRY(text_field(v, "updated_at"));
  e.extension = TRY(text_field(v, "extension"));
  return e;
}

// Gives a pointer into `m.files`, or null for an unknown id. Erasing from or adding to that vector
// can invalidate it.
const KnowledgeFileEntry* find_entry(const KnowledgeManifest& m, const std::string& id) {
  for (const auto& e : m.files)
    if (e.id == id) return &e;
  return nullptr;
}

std::string unknown_id(const std::string& id) { return "Unknown file id: " + id; }

}  // namespace

// parse_entry requires each of these keys, so a key renamed or dropped here alone would give a
// saved manifest that no longer loads.
OJson knowledge_entry_json(const KnowledgeFileEntry& e) {
  OJson o = OJson::object();
  o["id"] = e.id;
  o["name"] = e.name;
  o["category"] = e.category;
  o["path"] = e.path;
  o["size_bytes"] = e.size_bytes;
  o["updated_at"] = e.updated_at;
  o["extension"] = e.extension;
  return o;
}

OJson knowledge_entries_json(const std::vector<KnowledgeFileEntry>& entries) {
  OJson a = OJson::array();
  for (const auto& e : entries) a.push_back(knowledge_entry_json(e));
  return a;
}

OJson knowledge_manifest_json(const KnowledgeManifest& m) {
  OJson o = OJson::object();
  o["version"] = m.version;
  o["files"] = knowledge_entries_json(m.files);
  return o;
}

Result<KnowledgeManifest> parse_knowledge_manifest(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return Err{doc.error().to_string()};
  const OJson& v = doc.value();
  if (!v.is_object()) return Err{invalid_type(v, "struct KnowledgeManifest")};
  KnowledgeManifest m;
  // The cast loses nothing, since values above UINT32_MAX have been refused. The number is not
  // compared with a known version, only kept and written back.
  m.version = static_cast<std::uint32_t>(TRY(unsigned_field(v, "version", UINT32_MAX, "u32")));
  const OJson* files = TRY(field(v, "files"));
  if (!files->is_array()) return Err{invalid_type(*files, "a sequence")};
  for (const auto& item : *files) m.files.push_back(TRY(parse_entry(item)));
  return m;
}

std::uint64_t unix_now_secs() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() < 0 ? 0 : static_cast<std::uint64_t>(secs.count());
}

fs::path knowledge_index_path(const fs::path& root) { return root / "INDEX.md"; }
fs::path user_preferences_path(const fs::path& root) { return root / "preferences" / "user-preferences.md"; }

Result<fs::path> init_knowledge_store() {
  auto data = app_data_dir();
  if (!data) return Err{"app data dir: " + data.error()};
  fs::path root = data.value() / "knowledge";
  TRY(ensure_dir(root));
  for (auto category : kKnowledgeCategories) TRY(ensure_dir(root / category));
  // Comes after the loop because this file lies in the "preferences" folder that the loop creates.
  TRY(write_template_if_missing(user_preferences_path(root), kUserPreferencesTemplate));
  TRY(write_template_if_missing(knowledge_index_path(root), kKnowledgeIndexTemplate));
  return root;
}

Result<std::string> read_utf8_file(const fs::path& path) {
  std::string bytes = TRY(read_file(path));
  if (!is_valid_utf8(bytes)) return Err_("stream did not contain valid UTF-8");
  return bytes;
}

Result<KnowledgeManifest> load_manifest(const fs::path& root) {
  fs::path p = root / "manifest.json";
  // A missing manifest is an empty one, but a damaged one is an error. Operations that would save
  // stop there, so entries that failed to parse are not overwritten by an empty list.
  if (!metadata_readable(p)) return KnowledgeManifest{};
  std::string text = TRY(read_utf8_file(p));
  return parse_knowledge_manifest(text);
}

Status save_manifest(const fs::path& root, const KnowledgeManifest& manifest) {
  return write_file_atomic(root / "manifest.json", dump_pretty(knowledge_manifest_json(manifest)));
}

Result<KnowledgeFileEntry> register_file(KnowledgeManifest& manifest, std::string_view category,
                                         const fs::path& stored, std::uint64_t now) {
  KnowledgeFileEntry e;
  struct stat st;
  // A file that stat cannot reach is registered with size 0 and is no error.
  e.size_bytes = ::stat(stored.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  std::string file_name = stored.filename().string();
  e.name = is_valid_utf8(file_name) ? file_name : "file";
  std::string_view ext = file_name_extension(file_name);
  e.extension = is_valid_utf8(ext) ? unicode_lower(ext) : "";
  e.path = utf8_lossy(stored.string());
  // The id depends only on category and path, so importing a file again under the same name keeps
  // its id.
  e.id = TRY(knowledge_file_id(category, e.path));
  e.category = std::string(category);
  e.updated_at = std::to_string(now);
  // One entry per path: the old one goes before the new one is added. Otherwise two entries would
  // share an id, and find_entry would give the outdated one.
  std::erase_if(manifest.files, [&](const KnowledgeFileEntry& old) { return old.path == e.path; });
  manifest.files.push_back(e);
  return e;
}

Status touch_index(const fs::path& root, std::string_view note, std::uint64_t now) {
  return append_line(knowledge_index_path(root), "\n- **" + std::to_string(now) + "**: " + std::string(note));
}

// Copies into a temporary file beside the target and renames it into place, so a reader finds
// either the old file or the complete new one, and a failed copy leaves the old one alone. The
// temporary file must be in the same folder, because rename cannot cross file systems. Descriptors
// are plain integers here, so each early return has to close what is open.
Status copy_into_store(const fs::path& source, const fs::path& target) {
  auto fail = [&](int err) { return Err{source.string() + ": " + errno_message(err)}; };
  // Non-blocking so that a named pipe is refused instead of waited on.
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return fail(errno);
  struct stat st;
  // Asks the open descriptor, not the path, so the file checked is the very file read below.
  if (::fstat(in, &st) != 0) {
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(in);
    return fail(err);
  }
  // A folder can be opened read-only without an error, so it has to be refused here.
  if (!S_ISREG(st.st_mode)) {
    ::close(in);
    return Err{source.string() + ": " + (S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a regular file")};
  }
  ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
  // Checked before the temporary file exists, so a refusal leaves nothing to remove.
  if (auto replaceable = check_replaceable(target); !replaceable) {
    ::close(in);
    return replaceable;
  }
  // Each thread has its own generator, seeded once, so no lock is needed. The random part keeps
  // two copies to one target from sharing a temporary file.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp = target;
  tmp += "." + std::to_string(rng()) + ".part";
  // O_EXCL makes a name already taken an error, even when it is a link, so no existing file is
  // written to. The mode gives access to the owner alone, and the rename carries it over to the
  // target.
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return Err{target.string() + ": " + errno_message(err)};
  }
  int err = 0;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    // write may take less than it was given. With n = 65536 and a first write of 40000, the next
    // starts at buf + 40000 with 25536 bytes left. An interrupted write leaves `done` as it is and
    // is tried again.
    for (ssize_t done = 0; done < n && !err;) {
      ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno != EINTR) err = errno;
      if (w > 0) done += w;
    }
    if (err) break;
  }
  ::close(in);
  // Some write errors show up only at close, so its result counts too, but an earlier error is
  // kept. The rename below runs only when there was none.
  if (::close(out) != 0 && !err) err = errno;
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return Err{target.string() + ": " + errno_message(err)};
  }
  return {};
}

Result<fs::path> resolve_inside_knowledge_root(const fs::path& root, std::string_view path,
                                               std::string_view action) {
  auto refuse = [&] {
    return Err{"Refused to " + std::string(action) + " `" + std::string(path) +
               "`: it lies outside the knowledge folder. Remove its entry from manifest.json or import the file again."};
  };
  fs::path p(path);
  // A relative path would depend on the working directory of the process, so it is refused before
  // it is resolved.
  if (!p.is_absolute()) return refuse();
  std::error_code ec;
  // The root is resolved as well, so the comparison still holds when the data folder is itself
  // reached through a link. The root must exist for this.
  fs::path base = fs::canonical(root, ec);
  if (ec) return Err{ec.message()};
  // The weak form accepts a path whose last parts do not exist, so the entry of a file already
  // gone can still be deleted. A path such as root/uploads/../../a.txt comes out beside the root
  // and is refused below.
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) return refuse();
  if (!path_below(resolved, base)) return refuse();  // outside, or the root itself
  return resolved;
}

// ---- operations ----

Result<std::string> knowledge_root_text() {
  fs::path root = TRY(init_knowledge_store());
  return utf8_lossy(root.string());
}

Result<std::vector<KnowledgeFileEntry>> list_knowledge_files(const std::optional<std::string>& category) {
  fs::path root = TRY(init_knowledge_store());
  KnowledgeManifest m = TRY(load_manifest(root));
  // An unknown category gives an empty list here, while import_knowledge_files puts its files in
  // "uploads".
  if (category) std::erase_if(m.files, [&](const KnowledgeFileEntry& e) { return e.category != *category; });
  return std::move(m.files);
}

Result<std::vector<KnowledgeFileEntry>> import_knowledge_files(const std::vector<std::string>& source_paths,
                                                               const std::string& category, std::uint64_t now) {
  const std::string cat = is_category(category) ? category : "uploads";
  fs::path root = TRY(init_knowledge_store());
  fs::path folder = root / cat;
  TRY(ensure_dir(folder));
  KnowledgeManifest manifest = TRY(load_manifest(root));
  std::vector<KnowledgeFileEntry> kept;
  for (const auto& source : source_paths) {
    // A source that does not exist is passed over, so the result can be shorter than the list
    // given. One that exists but cannot be copied ends the import with an error.
    if (!metadata_readable(source)) continue;
    std::string base = fs::path(source).filename().string();
    std::string name = "upload";
    // A path that ends in a slash has an empty file name, and "." and ".." would name folders.
    // These, and names that are not UTF-8, are stored as "upload".
    if (is_valid_utf8(base) && !base.empty() && base != "." && base != "..") name = clean_file_name(base);
    fs::path target = folder / name;
    TRY(copy_into_store(source, target));
    kept.push_back(TRY(register_file(manifest, cat, target, now)));
  }
  // Saved once, after the last copy, so the manifest on disk gains no entry for a copy that
  // failed.
  TRY(save_manifest(root, manifest));
  TRY(touch_index(root, "Imported " + std::to_string(kept.size()) + " file(s) to `" + cat + "/`", now));
  return kept;
}

// Files are found through the manifest alone, so one placed in the folder by hand has no id and
// cannot be read this way.
Result<std::string> read_knowledge_file(const std::string& id) {
  fs::path root = TRY(init_knowledge_store());
  KnowledgeManifest m = TRY(load_manifest(root));
  const KnowledgeFileEntry* e = find_entry(m, id);
  if (!e) return Err{unknown_id(id)};
  TRY(resolve_inside_knowledge_root(root, e->path, "read"));
  return read_utf8_file(e->path);
}

Status delete_knowledge_file(const std::string& id, std::uint64_t now) {
  fs::path root = TRY(init_knowledge_store());
  KnowledgeManifest m = TRY(load_manifest(root));
  const KnowledgeFileEntry* found = find_entry(m, id);
  if (!found) return Err{unknown_id(id)};
  // A copy, because the erase below invalidates `found` while the path and name are still needed.
  KnowledgeFileEntry entry = *found;
  // Comes before the erase and the unlink, so a refusal leaves both the entry and the file in
  // place.
  TRY(resolve_inside_knowledge_root(root, entry.path, "delete"));
  auto it = std::find_if(m.files.begin(), m.files.end(), [&](const KnowledgeFileEntry& e) { return e.id == id; });
  m.files.erase(it);
  ::unlink(entry.path.c_str());  // a file already gone is fine
  TRY(save_manifest(root, m));
  return touch_index(root, "Removed `" + entry.name + "`", now);
}

Status append_user_preference(const std::string& note, const std::optional<std::string>& source,
                              std::uint64_t now) {
  fs::path root = TRY(init_knowledge_store());
  const std::string from = source.value_or("user");
  // Written before the index, so the index does not mention a note that failed to save. With now =
  // 1700000000 and no source the heading is "### 1700000000 (user)".
  TRY(append_line(user_preferences_path(root), "\n### " + std::to_string(now) + " (" + from + ")\n\n" + note));
  return touch_index(root, "Preference note added (" + from + ")", now);
}

}  // namespace tavrin
