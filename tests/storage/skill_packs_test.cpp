/*
 * Checks listing and installing of skill packs, mostly through the bench's commands and in two
 * tests by direct calls. PackBench lays out well-formed and deliberately odd packs in a temporary
 * resource folder, and TAVRIN_RESOURCE_DIR leads the commands there. A test then compares the JSON
 * answers with the files found under the bench's root. The last test turns the same commands on
 * the packs in the source tree.
 */
#include "storage/skill_packs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "storage/knowledge_harness.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::KnowledgeBench;
using testing::ScopedEnv;
using testing::slurp;
using testing::spit;

// The "extra" key is there to be dropped: the listing test compares a whole entry and expects no
// trace of it.
std::string pack_json(const std::string& id, const std::string& name) {
  return OJson({{"id", id}, {"name", name}, {"description", name + " pack"}, {"extra", 1}}).dump();
}

// A resource folder of hand-made packs, picked up through TAVRIN_RESOURCE_DIR.
struct PackBench : KnowledgeBench {
  // Must stay ahead of env and packs, whose initialisers read its path. Destruction runs in
  // reverse, so the variable is put back before the folder goes.
  testing::TempDir resources;
  ScopedEnv env{"TAVRIN_RESOURCE_DIR", resources.path().string()};
  fs::path packs = resources.path() / "skill-packs";

  PackBench() {
    spit(packs / "writing/pack.json", pack_json("writing", "Writing"));
    spit(packs / "writing/one.md", "# One\n");
    spit(packs / "writing/two.MD", "# Two\n");
    fs::create_directories(packs / "writing/three.md");  // counted, never installed
    spit(packs / "writing/notes.txt", "not a skill");
    spit(packs / "lower/pack.json", pack_json("lower", "writing"));
    spit(packs / "Upper/pack.json", pack_json("Upper", "Writing"));
    // The closing brace is missing, so the listing leaves this pack out and installing it reports
    // a parse error.
    spit(packs / "broken/pack.json", "{\"id\": \"broken\"");
    // Folder name and id differ on purpose: the listing shows the id from the JSON, while
    // installing looks for a folder of that name.
    spit(packs / "renamed/pack.json", pack_json("other-id", "Renamed"));
    spit(packs / "stray.md", "a file beside the packs");
    // Following this link would list the "writing" pack twice; the expected count of four shows
    // that it is not followed.
    fs::create_directory_symlink(packs / "writing", packs / "linked");
    fs::create_symlink(packs / "missing", packs / "dangling");
  }
};

TEST(SkillPacks, ListingReadsFoldersSortsByNameAndCountsMarkdown) {
  PackBench bench;
  // Four entries remain: writing, lower, Upper and renamed. The broken pack, the stray file and
  // both links drop out.
  OJson packs = bench.ok("list_skill_packs");
  std::vector<std::string> ids;
  for (const auto& p : packs) ids.push_back(p["id"]);
  // Byte order puts "Writing" before "writing"; the two "Writing" packs keep listing order.
  ASSERT_EQ(ids.size(), 4u) << packs.dump();
  EXPECT_EQ(ids[0], "other-id");
  EXPECT_EQ(packs[3]["name"], "writing");
  EXPECT_EQ(packs[1]["name"], "Writing");
  EXPECT_EQ(packs[2]["name"], "Writing");
  // Searched by id because the two packs named "Writing" may come in either order.
  auto writing = std::find_if(packs.begin(), packs.end(), [](const OJson& p) { return p["id"] == "writing"; });
  ASSERT_NE(writing, packs.end());
  // The count of 3 is one.md, two.MD and the folder three.md; notes.txt does not count.
  EXPECT_EQ(writing->dump(), R"({"id":"writing","name":"Writing","description":"Writing pack","skillCount":3})");
}

TEST(SkillPacks, InstallCopiesLowerCaseMarkdownFilesIntoSkills) {
  PackBench bench;
  OJson got = bench.ok("install_skill_pack", {{"packId", "writing"}});
  // Of the three counted entries only one.md is installed: two.MD has an upper-case extension and
  // three.md is a folder.
  ASSERT_EQ(got.size(), 1u);
  const fs::path stored = bench.root() / "skills/one.md";
  EXPECT_EQ(got[0]["name"], "one.md");
  EXPECT_EQ(got[0]["category"], "skills");
  EXPECT_EQ(got[0]["path"], stored.string());
  EXPECT_EQ(got[0]["id"], knowledge_file_id("skills", stored.string()).value());
  EXPECT_EQ(slurp(stored), "# One\n");
  EXPECT_FALSE(fs::exists(bench.root() / "skills/two.MD"));
  EXPECT_EQ(bench.ok("list_knowledge_files", {{"category", "skills"}}), got);
  // The number in the log line is that of the files installed, 1, not the listed skillCount of 3.
  EXPECT_EQ(bench.unstamped(slurp(bench.root() / "INDEX.md")),
            std::string(kKnowledgeIndexTemplate) + "\n- **T**: Installed skill pack `Writing` (1 skills)\n");

  // Installing again overwrites the copy and keeps one entry per file.
  spit(bench.packs / "writing/one.md", "# One, revised\n");
  OJson again = bench.ok("install_skill_pack", {{"packId", "writing"}});
  EXPECT_EQ(again[0]["id"], got[0]["id"]);
  EXPECT_EQ(slurp(stored), "# One, revised\n");
  // Without a category filter, so a duplicate entry under another category would show too.
  EXPECT_EQ(bench.ok("list_knowledge_files").size(), 1u);
}

TEST(SkillPacks, InstallFailuresNameTheirCause) {
  PackBench bench;
  const std::pair<const char*, const char*> cases[] = {
      {"", "Invalid skill pack id."},
      {"../writing", "Invalid skill pack id."},
      {"a..b", "Invalid skill pack id."},
      {"writing/", "Invalid skill pack id."},
      {"a\\b", "Invalid skill pack id."},
      {"nope", "Skill pack not found: nope"},
      {"other-id", "Skill pack not found: other-id"},  // listed under its folder only
      {"stray.md", "Skill pack not found: stray.md"},
      {"broken", "Invalid pack.json: "},
  };
  // Each expected text is matched as a prefix, which lets the parser's own detail follow "Invalid
  // pack.json: ".
  for (const auto& [id, want] : cases) {
    std::string e = bench.error("install_skill_pack", {{"packId", id}});
    EXPECT_EQ(e.rfind(want, 0), 0u) << id << " -> " << e;
  }
  // The folder exists but holds no pack.json, so the file error comes through instead of "not
  // found".
  fs::create_directories(bench.packs / "empty");
  EXPECT_EQ(bench.error("install_skill_pack", {{"packId", "empty"}}), "pack.json: No such file or directory");
  // None of the failed installs above may have left a manifest behind.
  EXPECT_FALSE(fs::exists(bench.root() / "manifest.json"));
}

TEST(SkillPacks, NoPacksFolderMeansNotBundled) {
  KnowledgeBench bench;
  EXPECT_EQ(list_skill_packs(std::nullopt).error(), "Skill packs not bundled.");
  EXPECT_EQ(install_skill_pack(std::nullopt, "writing", 1).error(), "Skill packs not bundled.");
  // The id is checked before anything else.
  EXPECT_EQ(install_skill_pack(std::nullopt, "a/b", 1).error(), "Invalid skill pack id.");
}

TEST(SkillPacks, RootPrefersTheResourceFolderThenTheSourceTree) {
  testing::TempDir resources;
  spit(resources.path() / "skill-packs/p/pack.json", pack_json("p", "P"));
  {
    ScopedEnv env("TAVRIN_RESOURCE_DIR", resources.path().string());
    EXPECT_EQ(skill_packs_root(), resources.path() / "skill-packs");
  }
  // This folder is never created, so the lookup has to fall back to the source tree.
  ScopedEnv env("TAVRIN_RESOURCE_DIR", (resources.path() / "elsewhere").string());
  EXPECT_EQ(skill_packs_root(), fs::path(testing::source_dir()) / "resources/skill-packs");
}

TEST(SkillPacks, ShippedStarterPacksAreCompleteAndInstallable) {
  KnowledgeBench bench;
  ScopedEnv env("TAVRIN_RESOURCE_DIR", testing::source_dir() + "/resources");
  OJson packs = bench.ok("list_skill_packs");
  // Guards the loop below, which would pass without checking anything on an empty list.
  ASSERT_GE(packs.size(), 3u);
  std::size_t total = 0;
  for (const auto& pack : packs) {
    std::string id = pack["id"];
    EXPECT_FALSE(std::string(pack["description"]).empty()) << id;
    OJson installed = bench.ok("install_skill_pack", {{"packId", id}});
    EXPECT_GE(installed.size(), 2u) << id;
    // Equality holds only if a shipped pack has no folder ending in .md and no upper-case
    // extension, since those are counted but not installed.
    EXPECT_EQ(installed.size(), pack["skillCount"].get<std::size_t>()) << id;
    for (const auto& e : installed) {
      std::string text = slurp(std::string(e["path"]));
      EXPECT_EQ(text.rfind("# ", 0), 0u) << e["name"];
      EXPECT_GT(text.size(), 200u) << e["name"];
    }
    total += installed.size();
  }
  // Two packs shipping the same file name would overwrite each other in the skills folder and make
  // this list shorter than the total.
  EXPECT_EQ(bench.ok("list_knowledge_files", {{"category", "skills"}}).size(), total);
}

}  // namespace
}  // namespace tavrin
