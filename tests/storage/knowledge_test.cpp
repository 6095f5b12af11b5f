/*
 * Checks the knowledge store from its helpers up to its commands: ids, name cleaning and manifest
 * parsing first, then import, reading, deletion and preference notes. The command tests create a
 * `KnowledgeBench`, put source files in its outside folder, call commands by name and compare the
 * answer with what is then on disk: the copied file, `manifest.json` and the notes at the end of
 * `INDEX.md`. Time stamps differ from run to run, so `unstamped` turns them into `T` before a
 * comparison. Several tests plant links, a pipe or hand-made manifest entries to see that files
 * outside the root stay unread and unchanged.
 */
#include "storage/knowledge.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>

#include "storage/knowledge_harness.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::KnowledgeBench;
using testing::slurp;
using testing::spit;

// SipHash-1-3 written from the algorithm's definition, as an independent check.
std::uint64_t reference_siphash13(std::string bytes) {
  // `b` must lie between 1 and 63, as a shift by 64 is undefined; the calls below use 13 to 32.
  auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL, v3 = 0x7465646279746573ULL;
  // Works on the four state words by reference, and the order of the steps matters because later
  // ones use words changed by earlier ones.
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  // Reads `n` bytes with the lowest first, so `ab` gives 0x6261 and `n` = 0 gives 0. Without the
  // cast to unsigned char, a byte from 0x80 up could be negative and would set all the bits above
  // it.
  auto word = [&](std::size_t at, std::size_t n) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return m;
  };
  // Rounds down to whole 8-byte words: 13 bytes give 8, which leaves 5 for the last word.
  std::size_t full = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < full; at += 8) {
    std::uint64_t m = word(at, 8);
    // One round per word, the 1 in the name SipHash-1-3; the word goes into `v3` before the round
    // and into `v0` after it.
    v3 ^= m; round(); v0 ^= m;
  }
  // The last word has the length in its top byte and the 0 to 7 leftover bytes below. For 13 bytes
  // that is 13 on top and 5 bytes in the low 40 bits; for 16 bytes the word holds the length
  // alone. The shift keeps only the low 8 bits of the length.
  std::uint64_t last = (std::uint64_t(bytes.size()) << 56) | word(full, bytes.size() - full);
  v3 ^= last; round(); v0 ^= last;
  v2 ^= 0xff;
  // The three closing rounds are the 3 in the name.
  round(); round(); round();
  return v0 ^ v1 ^ v2 ^ v3;
}

TEST(KnowledgeIds, HashMatchesTheDocumentedExampleAndTheAlgorithm) {
  // Fixes the form of an id: the category, a dash and the path's hash in lower-case hex.
  EXPECT_EQ(knowledge_file_id("uploads", "/tmp/notes.md").value(), "uploads-94e32c9ba6df1014");
  // A hash below 2^52: the hex form has no leading zeros.
  EXPECT_EQ(knowledge_file_id("skills", "/tmp/n440.md").value(), "skills-132c103d84913");
  std::string text;
  // Lengths 0 to 40 take in the empty path, all eight sizes of the leftover part and several whole
  // words.
  for (int len = 0; len <= 40; ++len) {
    // The store's hash covers the path followed by one 0xFF byte, which the reference has to be
    // given explicitly.
    EXPECT_EQ(knowledge_path_hash(text).value(), reference_siphash13(text + '\xff')) << "length " << len;
    // When `len` is a multiple of 3 the new byte is 0x80 or above (0x80 for 0, 0x83 for 3),
    // otherwise a letter such as `b` for 1. The high bytes would expose a hash that treats `char`
    // as signed.
    text.push_back(static_cast<char>('a' + len % 26 + (len % 3 == 0 ? 0x80 - 'a' : 0)));
  }
}

TEST(KnowledgeNames, CleanerKeepsLettersAndDigitsOfAnyScript) {
  // Letters, digits, dots, dashes and underscores stay, and any other character becomes one
  // underscore, without merging neighbours: the space and the bracket in `My notes (v2).md` give
  // two.
  const std::pair<const char*, const char*> cases[] = {
      {"My notes (v2).md", "My_notes__v2_.md"},
      {"a:b.MD", "a_b.MD"},
      {"\u00aa\u00b2-_.x", "\u00aa\u00b2-_.x"},          // letter-like and number-like signs stay
      {"\u65e5\u672c\u8a9e \u0664.txt", "\u65e5\u672c\u8a9e_\u0664.txt"},
      {"a/b\\c+d=e", "a_b_c_d_e"},
      {"\U0001F600smile.md", "_smile.md"},                // one character, one underscore
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(clean_file_name(in), out) << in;
}

TEST(KnowledgeNames, ExtensionFollowsTheLastDot) {
  // A single dot at the very start begins a hidden name, not an extension, so `.bashrc` has none,
  // while `..x` has its last dot in second place and gives `x`.
  const std::pair<const char*, const char*> cases[] = {
      {"a.MD", "MD"}, {"x.tar.gz", "gz"}, {".bashrc", ""}, {"..x", "x"}, {"a.", ""}, {"plain", ""}, {"..", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(file_name_extension(in), out) << in;
}

TEST(KnowledgeNames, RegisteredExtensionUsesFullLowerCasing) {
  KnowledgeManifest m;
  auto a = register_file(m, "uploads", "/k/uploads/x.\u00c4\u00d6", 5).value();
  auto b = register_file(m, "uploads", "/k/uploads/y.\u0130", 5).value();  // İ → i + combining dot
  // 0xFF makes the name invalid UTF-8, so it falls back to `file`. The extension is still found,
  // and the path keeps its place with a replacement character for the bad byte.
  auto c = register_file(m, "uploads", "/k/uploads/\xff.MD", 5).value();
  EXPECT_EQ(a.extension, "\u00e4\u00f6");
  // One letter becomes two code points here, which a lower-casing that maps one character to one
  // character can't produce.
  EXPECT_EQ(b.extension, "i\u0307");
  EXPECT_EQ(c.name, "file");
  EXPECT_EQ(c.extension, "md");
  EXPECT_EQ(c.path, "/k/uploads/\ufffd.MD");
  EXPECT_EQ(a.size_bytes, 0u);  // not on disk
  EXPECT_EQ(a.updated_at, "5");
}

TEST(KnowledgeManifestFile, ReadsDeclaredKeysAndRejectsBadOnes) {
  // The closing brace is missing on purpose: the next statement adds one more key before it closes
  // the entry.
  const char* entry = R"({"id":"a","name":"n","category":"c","path":"/p","size_bytes":3,"updated_at":"1","extension":"md")";
  auto good = parse_knowledge_manifest(std::string(R"({"version":7,"extra":true,"files":[)") + entry + R"(,"more":1}]})");
  ASSERT_TRUE(good.ok()) << good.error();
  // Any u32 version is accepted and kept, and the unknown keys in the manifest and its entry are
  // ignored.
  EXPECT_EQ(good->version, 7u);
  ASSERT_EQ(good->files.size(), 1u);
  EXPECT_EQ(good->files[0].size_bytes, 3u);

  // 4294967296 is 2^32, one more than a u32 can hold. The last case has a stray character after a
  // complete document, which must not be overlooked.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"files":[]})", "missing field `version`"},
      {R"({"version":1,"files":[{"id":"a"}]})", "missing field `name`"},
      {R"({"version":4294967296,"files":[]})", "expected u32"},
      {R"({"version":1,"files":{}})", "expected a sequence"},
      {R"({"version":1,"files":[]} x)", "at line 1 column"},
  };
  for (const auto& [text, want] : bad) {
    auto r = parse_knowledge_manifest(text);
    ASSERT_FALSE(r.ok()) << text;
    // Looks for a part of the message only, as the reader's text also carries other details.
    EXPECT_NE(r.error().find(want), std::string::npos) << text << " -> " << r.error();
  }
}

TEST(KnowledgeStore, InitCreatesFoldersAndTemplatesOnce) {
  KnowledgeBench bench;
  // The fixed sizes make an accidental change to a template show, which comparing files with the
  // same constants would not.
  EXPECT_EQ(kKnowledgeIndexTemplate.size(), 342u);
  EXPECT_EQ(kUserPreferencesTemplate.size(), 194u);

  auto root = init_knowledge_store();
  ASSERT_TRUE(root.ok()) << root.error();
  EXPECT_EQ(root.value(), bench.root());
  for (const char* c : {"skills", "agents", "preferences", "uploads"}) EXPECT_TRUE(fs::is_directory(bench.root() / c)) << c;
  EXPECT_EQ(slurp(bench.root() / "INDEX.md"), kKnowledgeIndexTemplate);
  EXPECT_EQ(slurp(bench.root() / "preferences/user-preferences.md"), kUserPreferencesTemplate);
  // A missing manifest counts as an empty one; it is first written when an import saves it.
  EXPECT_FALSE(fs::exists(bench.root() / "manifest.json"));

  // Listing does not create the manifest either.
  EXPECT_EQ(bench.ok("list_knowledge_files"), OJson::array());
  EXPECT_FALSE(fs::exists(bench.root() / "manifest.json"));

  // Existing files are left alone; a removed one comes back from its template.
  spit(bench.root() / "INDEX.md", "my own index\n");
  fs::remove(bench.root() / "preferences/user-preferences.md");
  ASSERT_TRUE(init_knowledge_store().ok());
  EXPECT_EQ(slurp(bench.root() / "INDEX.md"), "my own index\n");
  EXPECT_EQ(slurp(bench.root() / "preferences/user-preferences.md"), kUserPreferencesTemplate);
  EXPECT_EQ(bench.ok("get_knowledge_root"), OJson(bench.root().string()));
}

TEST(KnowledgeStore, ImportCopiesRegistersAndNotes) {
  KnowledgeBench bench;
  auto notes = bench.source("My notes (v2).md", "hello\n");
  auto shout = bench.source("a:b.MD", "LOUD");
  // The middle source doesn't exist. It is passed over without an error, so three paths give two
  // entries.
  OJson got = bench.ok("import_knowledge_files",
                       {{"sourcePaths", {notes.string(), (bench.outside.path() / "missing.md").string(), shout.string()}},
                        {"category", "agents"}});
  ASSERT_EQ(got.size(), 2u);
  const fs::path stored = bench.root() / "agents" / "My_notes__v2_.md";
  OJson first = got[0];
  // Comparing the dumped text checks the order of the keys too. The id comes from the path of the
  // stored copy, not from the source path.
  EXPECT_EQ(bench.unstamped(first.dump()),
            OJson({{"id", knowledge_file_id("agents", stored.string()).value()},
                   {"name", "My_notes__v2_.md"},
                   {"category", "agents"},
                   {"path", stored.string()},
                   {"size_bytes", 6},
                   {"updated_at", "T"},
                   {"extension", "md"}})
                .dump());
  EXPECT_EQ(got[1]["name"], "a_b.MD");
  EXPECT_EQ(got[1]["extension"], "md");
  EXPECT_EQ(slurp(stored), "hello\n");

  // The manifest is pretty JSON with the declared key order and no final line feed.
  std::string manifest = slurp(bench.root() / "manifest.json");
  EXPECT_EQ(manifest, dump_pretty(OJson({{"version", 1}, {"files", got}})));
  // The first 20 characters run up to the indent of the second key, which fixes the two-space
  // layout by hand instead of through `dump_pretty`.
  EXPECT_EQ(manifest.substr(0, 20), "{\n  \"version\": 1,\n  ");
  EXPECT_EQ(bench.ok("list_knowledge_files"), got);
  EXPECT_EQ(bench.ok("list_knowledge_files", {{"category", "agents"}}), got);
  // The filter takes the category's exact spelling, and one that matches nothing gives an empty
  // list, not an error.
  EXPECT_EQ(bench.ok("list_knowledge_files", {{"category", "Agents"}}), OJson::array());

  // The note counts the files copied, 2, not the 3 paths asked for.
  EXPECT_EQ(bench.unstamped(slurp(bench.root() / "INDEX.md")),
            std::string(kKnowledgeIndexTemplate) + "\n- **T**: Imported 2 file(s) to `agents/`\n");
}

TEST(KnowledgeStore, ImportCategoryRulesAndRepeats) {
  KnowledgeBench bench;
  auto a = bench.source("one/same.txt", "first");
  auto b = bench.source("two/same.txt", "second");
  auto other = bench.source("other.txt", "x");

  // A category other than the four exact names goes to uploads.
  OJson upper = bench.ok("import_knowledge_files", {{"sourcePaths", {other.string()}}, {"category", "Skills"}});
  EXPECT_EQ(upper[0]["category"], "uploads");
  EXPECT_TRUE(fs::exists(bench.root() / "uploads/other.txt"));

  // Two sources with one cleaned name: the second copy wins, the manifest keeps one entry.
  OJson twice = bench.ok("import_knowledge_files", {{"sourcePaths", {a.string(), b.string()}}, {"category", "skills"}});
  // The answer has an entry for each source, even though both describe the same stored file and
  // share its id.
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0]["id"], twice[1]["id"]);
  EXPECT_EQ(slurp(bench.root() / "skills/same.txt"), "second");

  // Importing again moves the entry to the end under the same id.
  bench.ok("import_knowledge_files", {{"sourcePaths", {other.string()}}, {"category", "nope"}});
  OJson all = bench.ok("list_knowledge_files");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], twice[0]["id"]);
  EXPECT_EQ(all[1]["id"], upper[0]["id"]);

  // Nothing to import still saves and notes a count of 0.
  bench.ok("import_knowledge_files", {{"sourcePaths", OJson::array()}, {"category", "agents"}});
  EXPECT_NE(slurp(bench.root() / "INDEX.md").find("Imported 0 file(s) to `agents/`\n"), std::string::npos);

  // Only `sourcePaths` is read.
  std::string refused = bench.error("import_knowledge_files", {{"paths", {a.string()}}, {"category", "agents"}});
  EXPECT_NE(refused.find("sourcePaths"), std::string::npos) << refused;
}

TEST(KnowledgeStore, ImportStopsAtAFolderWithoutSaving) {
  KnowledgeBench bench;
  auto good = bench.source("good.md", "ok");
  fs::create_directories(bench.outside.path() / "folder");
  // The sources are handled in order: `good.md` is copied, then the folder stops the command
  // before the manifest and the index note are written. The copy stays behind without an entry.
  std::string e = bench.error("import_knowledge_files",
                            {{"sourcePaths", {good.string(), (bench.outside.path() / "folder").string()}},
                             {"category", "uploads"}});
  EXPECT_NE(e.find("folder"), std::string::npos) << e;
  EXPECT_TRUE(fs::exists(bench.root() / "uploads/good.md"));  // copied before the failure
  EXPECT_FALSE(fs::exists(bench.root() / "manifest.json"));
  EXPECT_EQ(slurp(bench.root() / "INDEX.md"), kKnowledgeIndexTemplate);
}

TEST(KnowledgeStore, ImportReplacesALinkInsteadOfWritingThroughIt) {
  KnowledgeBench bench;
  auto victim = bench.source("victim.txt", "keep me");
  ASSERT_TRUE(init_knowledge_store().ok());
  // Opening the target for writing would follow this link and overwrite the file outside the
  // store, so the import has to put a new file in the link's place.
  fs::create_symlink(victim, bench.root() / "uploads/note.txt");
  auto note = bench.source("src/note.txt", "new text");
  bench.ok("import_knowledge_files", {{"sourcePaths", {note.string()}}, {"category", "uploads"}});
  EXPECT_EQ(slurp(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(bench.root() / "uploads/note.txt"));
  EXPECT_EQ(slurp(bench.root() / "uploads/note.txt"), "new text");
}

TEST(KnowledgeStore, ImportLeavesAPipeAtTheTargetAlone) {
  KnowledgeBench bench;
  ASSERT_TRUE(init_knowledge_store().ok());
  fs::path target = bench.root() / "uploads/note.txt";
  // Opening a pipe for writing waits until somebody reads from it, so an import that simply opened
  // its target would hang here.
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  auto note = bench.source("src/note.txt", "new text");
  std::string e = bench.error("import_knowledge_files", {{"sourcePaths", {note.string()}}, {"category", "uploads"}});
  EXPECT_EQ(e, target.string() + " is not a regular file (a device, pipe or socket); it was left as it is.");
  EXPECT_TRUE(fs::is_fifo(target));
}

TEST(KnowledgeStore, ReadAndDeleteByIdThroughTheTable) {
  KnowledgeBench bench;
  auto text = bench.source("guide.md", "# Guide\n");
  // Import takes any bytes; only reading the file back as text needs valid UTF-8.
  auto binary = bench.source("blob.txt", std::string("\xff\xfe", 2));
  auto gone = bench.source("gone.md", "soon gone");
  OJson got = bench.ok("import_knowledge_files",
                       {{"sourcePaths", {text.string(), binary.string(), gone.string()}}, {"category", "uploads"}});
  ASSERT_EQ(got.size(), 3u);

  EXPECT_EQ(bench.ok("read_knowledge_file", {{"id", got[0]["id"]}}), "# Guide\n");
  EXPECT_EQ(bench.error("read_knowledge_file", {{"id", got[1]["id"]}}), "stream did not contain valid UTF-8");
  EXPECT_EQ(bench.error("read_knowledge_file", {{"id", "uploads-0"}}), "Unknown file id: uploads-0");
  EXPECT_EQ(bench.error("delete_knowledge_file", {{"id", "uploads-0"}}), "Unknown file id: uploads-0");

  EXPECT_EQ(bench.ok("delete_knowledge_file", {{"id", got[0]["id"]}}), OJson(nullptr));
  EXPECT_FALSE(fs::exists(bench.root() / "uploads/guide.md"));
  // A file removed by hand: the entry still goes, with its note.
  fs::remove(bench.root() / "uploads/gone.md");
  EXPECT_EQ(bench.ok("delete_knowledge_file", {{"id", got[2]["id"]}}), OJson(nullptr));

  OJson left = bench.ok("list_knowledge_files");
  // Only the file that couldn't be read as text is left, for the failed read and the unknown ids
  // removed nothing.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["name"], "blob.txt");
  // Each delete that worked adds a note with the file's name; the calls that failed leave no trace
  // in the index.
  EXPECT_EQ(bench.unstamped(slurp(bench.root() / "INDEX.md")),
            std::string(kKnowledgeIndexTemplate) +
                "\n- **T**: Imported 3 file(s) to `uploads/`\n"
                "\n- **T**: Removed `guide.md`\n"
                "\n- **T**: Removed `gone.md`\n");
}

TEST(KnowledgeStore, PreferenceNotesAppendToBothFiles) {
  KnowledgeBench bench;
  bench.ok("append_user_preference", {{"note", "Prefers short answers."}});
  // The note is stored as given, leading spaces included. Its own line break and the one added
  // after it make the empty line in the expected text.
  bench.ok("append_user_preference", {{"note", "  Uses zsh.\n"}, {"source", "settings"}});
  // An empty source is kept and gives `()`; only a missing or null one becomes `user`.
  bench.ok("append_user_preference", {{"note", "x"}, {"source", ""}});
  bench.ok("append_user_preference", {{"note", "y"}, {"source", nullptr}});
  EXPECT_EQ(bench.unstamped(slurp(bench.root() / "preferences/user-preferences.md")),
            std::string(kUserPreferencesTemplate) +
                "\n### T (user)\n\nPrefers short answers.\n"
                "\n### T (settings)\n\n  Uses zsh.\n\n"
                "\n### T ()\n\nx\n"
                "\n### T (user)\n\ny\n");
  // The index names the source of a note but doesn't repeat its text.
  EXPECT_EQ(bench.unstamped(slurp(bench.root() / "INDEX.md")),
            std::string(kKnowledgeIndexTemplate) +
                "\n- **T**: Preference note added (user)\n"
                "\n- **T**: Preference note added (settings)\n"
                "\n- **T**: Preference note added ()\n"
                "\n- **T**: Preference note added (user)\n");
  EXPECT_NE(bench.error("append_user_preference", {{"source", "user"}}).find("note"), std::string::npos);
}

// Entries a hand-edited manifest can hold that point out of the store.
struct OutsideCase {
  const char* name;
  // A function, because the path depends on a bench that exists only once the case runs, and one
  // case also has to create a link in it.
  std::function<std::string(KnowledgeBench&, const fs::path& secret)> path;
};

std::vector<OutsideCase> outside_cases() {
  return {
      {"absolute path elsewhere", [](KnowledgeBench&, const fs::path& s) { return s.string(); }},
      {"dot-dot out of a category",
       [](KnowledgeBench& b, const fs::path& s) {
         // Has more `..` steps than a usual root is deep. The surplus does no harm, since the
         // parent of `/` is `/` itself; `relative_path` then drops the leading slash so the
         // secret's path can be joined on.
         return (b.root() / "uploads/../../../../../../../../../../.." / s.relative_path()).string();
       }},
      {"link inside pointing out",
       [](KnowledgeBench& b, const fs::path& s) {
         // The link's own path lies under the root, so comparing path text would accept it; it has
         // to be resolved to see that it leads out.
         fs::create_symlink(s, b.root() / "uploads/link.md");
         return (b.root() / "uploads/link.md").string();
       }},
      {"relative path", [](KnowledgeBench&, const fs::path&) { return std::string("uploads/secret.md"); }},
      {"the root itself", [](KnowledgeBench& b, const fs::path&) { return b.root().string(); }},
  };
}

TEST(KnowledgeStore, EntriesOutsideTheRootAreRefused) {
  // A new bench for each case, so no link or manifest entry carries over to the next.
  for (const auto& c : outside_cases()) {
    KnowledgeBench bench;
    auto secret = bench.source("secret.md", "SECRET");
    ASSERT_TRUE(init_knowledge_store().ok());
    // Runs after the store is set up, as the link case needs the uploads folder to exist.
    std::string path = c.path(bench, secret);
    bench.add_manifest_entry({"uploads-evil", "secret.md", "uploads", path, 6, "1", "md"});
    const std::string manifest = slurp(bench.root() / "manifest.json");

    std::string read = bench.error("read_knowledge_file", {{"id", "uploads-evil"}});
    EXPECT_EQ(read, "Refused to read `" + path +
                        "`: it lies outside the knowledge folder. Remove its entry from manifest.json or import the "
                        "file again.")
        << c.name;
    std::string del = bench.error("delete_knowledge_file", {{"id", "uploads-evil"}});
    // Only the start of the message is compared, enough to show that the refusal names the path.
    EXPECT_EQ(del.rfind("Refused to delete `" + path + "`", 0), 0u) << c.name << ": " << del;
    // A refused delete changes nothing: the outside file, the manifest entry and the index are as
    // before, with no note of a removal.
    EXPECT_EQ(slurp(secret), "SECRET") << c.name;
    EXPECT_EQ(slurp(bench.root() / "manifest.json"), manifest) << c.name;
    EXPECT_EQ(slurp(bench.root() / "INDEX.md"), kKnowledgeIndexTemplate) << c.name;
  }
}

TEST(KnowledgeStore, BrokenManifestFailsTheCommandsWithTheReaderText) {
  KnowledgeBench bench;
  ASSERT_TRUE(init_knowledge_store().ok());
  spit(bench.root() / "manifest.json", "{\"version\": 1,\n \"files\": [}");
  std::string e = bench.error("list_knowledge_files");
  EXPECT_NE(e.find("line 2 column"), std::string::npos) << e;
  // The manifest is read before the id is looked up, so the answer is the parse error and not
  // `Unknown file id: x`.
  EXPECT_EQ(bench.error("read_knowledge_file", {{"id", "x"}}), e);
}

}  // namespace
}  // namespace tavrin
