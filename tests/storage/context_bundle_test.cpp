/*
 * Checks the text that `get_agent_context_bundle` puts together from the knowledge store: a title,
 * the index, the user's preferences, then a section for each category with manifest entries. The
 * tests fill the store through the import commands or by editing its files and manifest by hand,
 * then compare the answer with text built here. `bundle_head` supplies the part before the
 * categories from the files on disk, so it has to run after the last command that adds a note to
 * them.
 */
#include "storage/context_bundle.h"

#include <gtest/gtest.h>

#include "storage/knowledge_harness.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::KnowledgeBench;
using testing::slurp;
using testing::spit;

constexpr const char* kSep = "\n\n---\n\n";

// Title, index and preferences as they stand on disk.
std::string bundle_head(KnowledgeBench& bench) {
  // Both files must exist, since `slurp` answers `<missing>` for one it can't read and that word
  // would end up in the expected text.
  return "# Tavrin agent context bundle\n\n" + slurp(bench.root() / "INDEX.md") + kSep + "## User preferences\n\n" +
         slurp(bench.root() / "preferences/user-preferences.md") + kSep;
}

// With no manifest entries there are no category headings at all, and the bundle ends with the
// separator.
TEST(ContextBundle, FreshStoreHoldsTitleIndexAndPreferences) {
  KnowledgeBench bench;
  EXPECT_EQ(bench.ok("get_agent_context_bundle"),
            OJson("# Tavrin agent context bundle\n\n" + std::string(kKnowledgeIndexTemplate) + kSep +
                  "## User preferences\n\n" + std::string(kUserPreferencesTemplate) + kSep));
}

TEST(ContextBundle, SectionsFollowTheCategoryOrderAndInlineText) {
  KnowledgeBench bench;
  auto guide = bench.source("guide.txt", "Be brief.");
  auto data = bench.source("data.json", "{\"a\": 1}\n");
  auto loud = bench.source("NOTES.MD", "upper-case extension");
  auto skill = bench.source("skill.md", "# Skill\nSteps.");
  auto dropped = bench.source("dropped.md", "deleted by hand");
  // 0xC3 opens a two-byte UTF-8 character and 0x28 can't continue it. Such an imported file is
  // left out of the bundle without failing it, so `bad.txt` is absent from the expected text.
  auto bad = bench.source("bad.txt", std::string("\xc3\x28", 2));
  // Imported out of category order: the bundle still walks skills, agents, preferences, uploads.
  bench.ok("import_knowledge_files", {{"sourcePaths", {data.string(), bad.string()}}, {"category", "uploads"}});
  bench.ok("import_knowledge_files", {{"sourcePaths", {guide.string(), loud.string()}}, {"category", "agents"}});
  bench.ok("import_knowledge_files", {{"sourcePaths", {skill.string()}}, {"category", "skills"}});
  bench.ok("import_knowledge_files", {{"sourcePaths", {dropped.string()}}, {"category", "preferences"}});
  bench.ok("append_user_preference", {{"note", "Likes tables."}});
  // A file removed by hand is skipped; its category heading stays.
  fs::remove(bench.root() / "preferences/dropped.md");
  // A hand-edited category outside the four is never part of the bundle.
  auto odd = bench.source("odd.md", "odd one");
  bench.add_manifest_entry({"misc-1", "odd.md", "misc", odd.string(), 7, "1", "md"});

  std::string expected = bundle_head(bench) +
                         "## Category: skills\n\n"
                         "### skill.md\n\n# Skill\nSteps.\n\n"
                         "## Category: agents\n\n"
                         "### guide.txt\n\nBe brief.\n\n"
                         "### NOTES.MD\n\nupper-case extension\n\n"
                         "## Category: preferences\n\n"
                         "## Category: uploads\n\n"
                         "- data.json (9 bytes)\n";
  EXPECT_EQ(bench.ok("get_agent_context_bundle"), OJson(expected));
  // The expected head is read from disk, so this makes sure the appended note really got there.
  EXPECT_NE(expected.find("Likes tables."), std::string::npos);

  // The size shown is the one recorded at import, not the file's current size.
  spit(bench.root() / "uploads/data.json", "{}");
  // The file now has 2 bytes, yet the line still says 9, the length of the imported text with its
  // line feed.
  EXPECT_EQ(bench.ok("get_agent_context_bundle"), OJson(expected));
}

TEST(ContextBundle, NothingOutsideTheRootReachesTheBundle) {
  KnowledgeBench bench;
  auto secret = bench.source("secret.md", "SECRET-CONTENT");
  auto secret_bin = bench.source("secret.bin", "SECRET");
  auto kept = bench.source("kept.md", "kept");
  bench.ok("import_knowledge_files", {{"sourcePaths", {kept.string()}}, {"category", "agents"}});
  // Three ways out of the root follow: a link inside the store, an absolute path to a text file,
  // and one to a file that would show only as a name and size.
  fs::create_symlink(secret, bench.root() / "agents/linked.md");
  bench.add_manifest_entry({"agents-a", "secret.md", "agents", secret.string(), 14, "1", "md"});
  bench.add_manifest_entry({"agents-b", "linked.md", "agents", (bench.root() / "agents/linked.md").string(), 14, "1", "md"});
  bench.add_manifest_entry({"agents-c", "secret.bin", "agents", secret_bin.string(), 6, "1", "bin"});

  std::string bundle = bench.ok("get_agent_context_bundle");
  EXPECT_EQ(bundle, bundle_head(bench) + "## Category: agents\n\n### kept.md\n\nkept\n\n");

  // A fixed file of the store replaced by a link out is left out as well.
  fs::remove(bench.root() / "INDEX.md");
  fs::create_symlink(secret, bench.root() / "INDEX.md");
  bundle = bench.ok("get_agent_context_bundle");
  EXPECT_EQ(bundle.find("SECRET"), std::string::npos) << bundle;
  // `rfind` with position 0 tests the start of the text: the index is gone together with its
  // separator, so the preferences follow the title directly.
  EXPECT_EQ(bundle.rfind("# Tavrin agent context bundle\n\n## User preferences\n\n", 0), 0u) << bundle;
}

TEST(ContextBundle, UnreadableIndexFailsTheCommand) {
  KnowledgeBench bench;
  ASSERT_TRUE(init_knowledge_store().ok());
  // 0xFF never occurs in UTF-8. Unlike an imported file with bad bytes, an unreadable index fails
  // the whole command.
  spit(bench.root() / "INDEX.md", std::string("# bad \xff\n", 8));
  EXPECT_EQ(bench.error("get_agent_context_bundle"), "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace tavrin
