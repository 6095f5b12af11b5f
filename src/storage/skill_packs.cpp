/*
 * Finds the folder of skill packs, lists the packs in it and copies a pack's skills into the
 * knowledge store. A pack is a folder with a valid pack.json; listing passes over a folder without
 * one, while installing reports what is wrong. Installing goes the way of a knowledge import:
 * files are copied and registered in memory one by one, and the manifest is saved and the index
 * noted after the last.
 */
#include "storage/skill_packs.h"

#include <algorithm>
#include <system_error>

#include "config/build_settings.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"


namespace tavrin {
namespace {

constexpr const char* kNotBundled = "Skill packs not bundled.";

// With an error code the check does not throw: a missing or unreachable path is simply no folder.
bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

Result<std::string> manifest_text(const OJson& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end()) return Err{"missing field `" + std::string(key) + "`"};
  if (!it->is_string()) return Err{"invalid type: " + describe_json_value(*it) + ", expected a string"};
  return it->get<std::string>();
}

Result<SkillPackManifest> parse_pack_manifest(std::string_view text) {
  auto doc = parse_json_strict(text);
  if (!doc) return Err{doc.error().to_string()};
  const OJson& v = doc.value();
  if (!v.is_object()) return Err{"invalid type: " + describe_json_value(v) + ", expected struct SkillPackManifest"};
  SkillPackManifest m;
  m.id = TRY(manifest_text(v, "id"));
  m.name = TRY(manifest_text(v, "name"));
  m.description = TRY(manifest_text(v, "description"));
  return m;
}

// A folder that cannot be opened counts as 0, and an error on the way ends the count at what was
// found, so listing does not fail over a count.
std::uint32_t count_markdown_entries(const fs::path& folder) {
  std::error_code ec;
  std::uint32_t n = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (iequals_ascii(file_name_extension(it->path().filename().string()), "md")) ++n;
  }
  return n;
}

// The extension must be exactly "md", which also leaves out pack.json. is_regular_file follows
// links, so a link to a file is accepted.
bool is_installable_skill(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.is_regular_file(ec) && file_name_extension(entry.path().filename().string()) == "md";
}

}  // namespace

OJson skill_packs_json(const std::vector<SkillPackInfo>& packs) {
  OJson a = OJson::array();
  for (const auto& p : packs) {
    OJson o = OJson::object();
    o["id"] = p.id;
    o["name"] = p.name;
    o["description"] = p.description;
    o["skillCount"] = p.skill_count;
    a.push_back(std::move(o));
  }
  return a;
}

std::optional<fs::path> skill_packs_root() {
  const fs::path dev(kSourceResourceDir);
  auto res = app_resource_dir(dev);
  // The application's resource folder is tried first, and the source folder only when the first
  // gives no "skill-packs" folder.
  if (res && is_folder(res.value() / "skill-packs")) return res.value() / "skill-packs";
  if (!dev.empty() && is_folder(dev / "skill-packs")) return dev / "skill-packs";
  return std::nullopt;
}

Result<SkillPackManifest> read_pack_manifest(const fs::path& pack_folder) {
  auto text = read_file(pack_folder / "pack.json");
  if (!text) return Err{"pack.json: " + text.error()};
  if (!is_valid_utf8(text.value())) return Err_("pack.json: stream did not contain valid UTF-8");
  auto m = parse_pack_manifest(text.value());
  if (!m) return Err{"Invalid pack.json: " + m.error()};
  return m;
}

Result<std::vector<SkillPackInfo>> list_skill_packs(const std::optional<fs::path>& packs_root) {
  if (!packs_root) return Err_(kNotBundled);
  std::vector<SkillPackInfo> packs;
  std::error_code ec;
  fs::directory_iterator it(*packs_root, ec), end;
  // Errors of the iteration end the loop through `ec` and are returned after it, so a partly read
  // folder is not passed off as the full list.
  for (; !ec && it != end; it.increment(ec)) {
    auto own_type = it->symlink_status(ec);  // a link to a folder is no pack
    if (ec) break;
    if (!fs::is_directory(own_type)) continue;
    auto manifest = read_pack_manifest(it->path());
    if (!manifest) continue;
    // The id comes from pack.json, but install_skill_pack uses the id as a folder name, so a
    // pack's folder has to be named like its id.
    packs.push_back({manifest->id, manifest->name, manifest->description, count_markdown_entries(it->path())});
  }
  if (ec) return Err{ec.message()};
  // Directory order is unspecified, so the list is sorted. Names compare byte by byte, which puts
  // "Zeta" before "alpha".
  std::stable_sort(packs.begin(), packs.end(),
                   [](const SkillPackInfo& a, const SkillPackInfo& b) { return a.name < b.name; });
  return packs;
}

Result<std::vector<KnowledgeFileEntry>> install_skill_pack(const std::optional<fs::path>& packs_root,
                                                           const std::string& pack_id, std::uint64_t now) {
  // The id becomes one path component below the packs folder. An empty id would name that folder
  // itself, and ".." or a separator could lead out of it. Two dots are refused anywhere, so "a..b"
  // is invalid too.
  if (pack_id.empty() || pack_id.find("..") != std::string::npos || pack_id.find('/') != std::string::npos ||
      pack_id.find('\\') != std::string::npos)
    return Err_("Invalid skill pack id.");
  if (!packs_root) return Err_(kNotBundled);
  fs::path folder = *packs_root / pack_id;
  if (!is_folder(folder)) return Err{"Skill pack not found: " + pack_id};
  SkillPackManifest pack = TRY(read_pack_manifest(folder));

  // The store is first touched here, after the pack has been found and its manifest read, so a
  // wrong id or a bad pack.json changes nothing.
  fs::path root = TRY(init_knowledge_store());
  fs::path skills = root / "skills";
  TRY(ensure_dir(skills));
  KnowledgeManifest manifest = TRY(load_manifest(root));

  std::vector<KnowledgeFileEntry> kept;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!is_installable_skill(*it)) continue;
    std::string base = it->path().filename().string();
    // A skill already stored under the same cleaned name is replaced, and register_file replaces
    // its entry.
    fs::path target = skills / (is_valid_utf8(base) ? clean_file_name(base) : std::string("skill.md"));
    TRY(copy_into_store(it->path(), target));
    kept.push_back(TRY(register_file(manifest, "skills", target, now)));
  }
  // Returns before the save, so the manifest on disk stays as it was.
  if (ec) return Err{ec.message()};
  TRY(save_manifest(root, manifest));
  TRY(touch_index(root, "Installed skill pack `" + pack.name + "` (" + std::to_string(kept.size()) + " skills)", now));
  return kept;
}

}  // namespace tavrin
