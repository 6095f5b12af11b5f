// Skill packs: ready-made sets of skill instructions shipped read-only with the program,
// one folder per pack under "skill-packs" in the resource folder, each holding a
// "pack.json" ({id, name, description}) and Markdown skill files. Installing a pack
// copies its Markdown files into the "skills" category of the knowledge store and
// registers them in its manifest. Errors are plain message texts. Not synchronised
// (the knowledge store's rule: one operation at a time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "storage/knowledge.h"

namespace tavrin {

struct SkillPackManifest {
  std::string id;
  std::string name;
  std::string description;
};

struct SkillPackInfo {
  std::string id;
  std::string name;
  std::string description;
  std::uint32_t skill_count = 0;  // entries directly in the folder ending in ".md", any ASCII case
};

OJson skill_packs_json(const std::vector<SkillPackInfo>& packs);

// "skill-packs" in the resource folder when it is a folder, else the source tree's copy
// in development builds, else none.
std::optional<fs::path> skill_packs_root();
Result<SkillPackManifest> read_pack_manifest(const fs::path& pack_folder);

// Both fail with "Skill packs not bundled." when `packs_root` is none.
Result<std::vector<SkillPackInfo>> list_skill_packs(const std::optional<fs::path>& packs_root);
Result<std::vector<KnowledgeFileEntry>> install_skill_pack(const std::optional<fs::path>& packs_root,
                                                           const std::string& pack_id, std::uint64_t now);

}  // namespace tavrin
