/*
 * Checks the chat attachment commands from end to end: copying picked files into the staging
 * folder, turning staged files into prompt text, and removing them again. A source file is made
 * under the test's home, `stage` copies it and returns a record, and the record's path is what
 * formatting and removal take. Both later steps act only on files that really lie in the staging
 * folder, and several tests try to lead them out of it. Formatting tests write their files
 * straight into that folder to control names and bytes.
 */
#include "storage/attachments.h"

#include <gtest/gtest.h>

#include "storage/chat_command_fixture.h"

namespace tavrin {
namespace {

class AttachmentCommands : public ChatCommandTest {
 protected:
  fs::path staging() const { return data_dir() / "chat-staging"; }

  // A file of `bytes` under the test's home, outside the staging folder.
  std::string make_file(const std::string& name, const std::string& bytes) {
    fs::path p = home().home() / "picked" / name;
    fs::create_directories(p.parent_path());
    // A non-fatal check, since the fatal assertions of GoogleTest cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(write_file_atomic(p, bytes).ok());
    return p.string();
  }

  OJson stage(const std::vector<std::string>& paths) { return ok("stage_chat_attachments", {{"sourcePaths", paths}}); }

  // A staged copy made directly, for the formatting tests.
  std::string staged(const std::string& name, const std::string& bytes) {
    fs::path p = staging() / name;
    EXPECT_TRUE(write_file_atomic(p, bytes).ok());
    return p.string();
  }

  OJson format_args(const std::vector<std::string>& paths) { return {{"paths", paths}}; }
  std::string format(const std::vector<std::string>& paths) {
    OJson r = ok("format_attachments_for_prompt", format_args(paths));
    // A reply that is not a string becomes an empty one, so the callers' comparisons fail with
    // readable output instead of an exception.
    return r.is_string() ? r.get<std::string>() : std::string();
  }
};

TEST_F(AttachmentCommands, StagingCopiesRegularFilesAndCountsSkippedEntries) {
  std::string notes = make_file("notes.txt", std::string(100, 'n'));
  std::string photo = make_file("photo.JPG", std::string(2048, 'p'));
  fs::create_directories(home().home() / "picked" / "folder.txt");
  // The id is the position in the request and the size in bytes. Skipped entries keep their
  // position: the missing file holds 0, so the notes get `1_100` and the photo `2_2048`. The
  // folder is skipped despite its `.txt` name.
  OJson records = stage({"/a/missing.txt", notes, photo, (home().home() / "picked" / "folder.txt").string()});
  const std::string dir = staging().string();
  EXPECT_EQ(dump_compact(records),
            R"([{"id":"1_100","name":"notes.txt","path":")" + dir +
                R"(/1_100_notes.txt","mime":"text/plain","kind":"text","sizeBytes":100},)"
                R"({"id":"2_2048","name":"photo.JPG","path":")" +
                dir + R"(/2_2048_photo.JPG","mime":"image/jpeg","kind":"image","sizeBytes":2048}])");
  EXPECT_EQ(read_file(staging() / "1_100_notes.txt").value(), std::string(100, 'n'));
  EXPECT_EQ(read_file(staging() / "2_2048_photo.JPG").value(), std::string(2048, 'p'));
  // The sources stay where they are.
  EXPECT_TRUE(fs::exists(notes));
}

TEST_F(AttachmentCommands, StagingAcceptsAtMostTenFiles) {
  EXPECT_EQ(stage({}), OJson::array());
  // An empty request does not even create the staging folder.
  EXPECT_FALSE(fs::exists(staging()));

  std::vector<std::string> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(make_file("f" + std::to_string(i) + ".txt", "x"));
  EXPECT_EQ(error("stage_chat_attachments", {{"sourcePaths", eleven}}), "Attach at most 10 files at once.");
  // The count is checked before anything is copied, so a refused request leaves nothing behind.
  EXPECT_FALSE(fs::exists(staging()));

  // Ten files are exactly the limit and all of them are staged.
  eleven.pop_back();
  EXPECT_EQ(stage(eleven).size(), 10u);
  EXPECT_EQ(error("stage_chat_attachments", {{"sourcePaths", "one.txt"}}),
            "invalid args `sourcePaths` for command `stage_chat_attachments`: invalid type: string \"one.txt\", "
            "expected a sequence");
}

TEST_F(AttachmentCommands, NamesAreSanitisedAndTypedByExtension) {
  // A character that cannot stay becomes one underscore, however many bytes it has: in `résumé
  // final.pdf` the second `é` and the blank give two, and the blank and the emoji in `chart
  // 😀.webp` give two as well. Letter case is kept in the name but ignored when the type is chosen,
  // and only the last extension counts.
  struct Case {
    const char* source;
    const char* name;
    const char* mime;
    const char* kind;
  } cases[] = {
      {"résumé final.pdf", "r_sum__final.pdf", "application/pdf", "file"},
      {".env", ".env", "application/octet-stream", "file"},
      {"my_notes-v2.MD", "my_notes-v2.MD", "text/plain", "text"},
      {"chart 😀.webp", "chart__.webp", "image/webp", "image"},
      {"archive.tar.gz", "archive.tar.gz", "application/octet-stream", "file"},
      {"README", "README", "application/octet-stream", "file"},
      {"data.JSON", "data.JSON", "application/json", "text"},
  };
  for (const auto& c : cases) {
    OJson records = stage({make_file(c.source, "abc")});
    ASSERT_EQ(records.size(), 1u) << c.source;
    EXPECT_EQ(records[0]["name"], c.name);
    EXPECT_EQ(records[0]["mime"], c.mime) << c.source;
    EXPECT_EQ(records[0]["kind"], c.kind) << c.source;
    // Each file is staged in a request of its own, so the position is always 0, and the three
    // bytes of `abc` complete the prefix `0_3_`.
    EXPECT_EQ(records[0]["path"], (staging() / (std::string("0_3_") + c.name)).string());
  }
}

TEST(MimeForExt, TableAndCaseFolding) {
  // The extension comes without its dot and is compared whole: `txt` with a trailing blank is
  // unknown. Unknown and empty extensions fall back to a binary file.
  struct Case {
    const char* ext;
    const char* mime;
    const char* kind;
  } cases[] = {
      {"png", "image/png", "image"},          {"JPG", "image/jpeg", "image"},       {"jpeg", "image/jpeg", "image"},
      {"gif", "image/gif", "image"},          {"HEIC", "image/heic", "image"},      {"pdf", "application/pdf", "file"},
      {"txt", "text/plain", "text"},          {"markdown", "text/plain", "text"},   {"csv", "text/csv", "text"},
      {"xml", "application/xml", "text"},     {"htm", "text/html", "text"},         {"Html", "text/html", "text"},
      {"exe", "application/octet-stream", "file"}, {"", "application/octet-stream", "file"},
      {"txt ", "application/octet-stream", "file"},
      // The Kelvin sign lower-cases to "k".
      {"mar\u212Adown", "text/plain", "text"},
  };
  for (const auto& c : cases) {
    MimeKind mk = mime_for_ext(c.ext);
    EXPECT_EQ(mk.mime, c.mime) << c.ext;
    EXPECT_EQ(mk.kind, c.kind) << c.ext;
  }
}

TEST_F(AttachmentCommands, ATakenStagedNameNeverReplacesAnotherFile) {
  // Yesterday's chat staged one x.txt; today a different x.txt of the same size arrives
  // at the same position.
  OJson first = stage({make_file("x.txt", "one")});
  // Position 0 and three bytes give `0_3`. The next file has the same position, size and name, so
  // only its content differs.
  EXPECT_EQ(first[0]["id"], "0_3");
  fs::remove(home().home() / "picked" / "x.txt");
  OJson second = stage({make_file("x.txt", "two")});
  // The taken name gets a counter that starts at 2, in the id as well as in the path, so the two
  // stay in step.
  EXPECT_EQ(second[0]["id"], "0_3-2");
  EXPECT_EQ(second[0]["path"], (staging() / "0_3-2_x.txt").string());
  EXPECT_EQ(read_file(staging() / "0_3_x.txt").value(), "one");
  EXPECT_EQ(read_file(staging() / "0_3-2_x.txt").value(), "two");
  // The same file picked again comes back under the copy it already has.
  OJson again = stage({make_file("x.txt", "two")});
  // The match is made by content: `0_3_x.txt` holds `one` and is passed over, `0_3-2_x.txt` holds
  // `two` and is used again. The count below confirms that no third copy was made.
  EXPECT_EQ(again[0]["path"], second[0]["path"]);
  EXPECT_EQ(std::distance(fs::directory_iterator(staging()), fs::directory_iterator()), 2);
}

TEST_F(AttachmentCommands, FormattingInlinesTextAndDescribesTheRest) {
  // No paths give no text at all, while a list whose only file is missing still gets the opening
  // and closing lines.
  EXPECT_EQ(format({}), "");
  EXPECT_EQ(format({(staging() / "gone.txt").string()}), "--- Attached files ---\n\n--- End attachments ---");

  std::string md = staged("a.md", std::string(1536, 'm'));
  std::string empty = staged("empty.txt", "");
  std::string json = staged("data.json", "{\"a\":1}");
  std::string xml = staged("feed.xml", "<a/>");
  std::string htm = staged("page.htm", "<p>");
  fs::create_directories(staging() / "scan.heic");  // never read: a folder would fail
  fs::create_directories(staging() / "tool.exe");
  std::string archive = staged("archive", "\x01\x02");
  std::string heic = (staging() / "scan.heic").string();
  std::string exe = (staging() / "tool.exe").string();
  // Sizes are in units of 1024 bytes with one decimal, so 1536 bytes read as 1.5 KB. An empty file
  // keeps its fenced block, with one empty line inside.
  EXPECT_EQ(format({md, empty}),
            "--- Attached files ---\n"
            "\n### a.md (text/plain, 1.5 KB)\n```\n" + std::string(1536, 'm') + "\n```\n"
            "\n### empty.txt (text/plain, 0.0 KB)\n```\n\n```\n"
            "\n--- End attachments ---");
  std::string out = format({json, xml, htm, heic, archive});
  EXPECT_NE(out.find("\n### data.json (application/json, 0.0 KB)\n```\n{\"a\":1}\n```\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n### feed.xml (application/xml, 0.0 KB)\n```\n<a/>\n```\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n### page.htm (text/html, 0.0 KB)\n```\n<p>\n```\n"), std::string::npos) << out;
  // The match starts at `KB)` because this entry is really a folder, and the size reported for a
  // folder depends on the file system.
  EXPECT_NE(out.find("KB)\n[Image attached — describe or analyze based on the user's message; vision may be limited "
                     "on this model.]\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n### archive (application/octet-stream, 0.0 KB)\n[Binary file attached — content not inlined.]"
                     "\n\n--- End attachments ---"),
            std::string::npos)
      << out;
  EXPECT_NE(format({exe}).find("[Binary file attached — content not inlined.]"), std::string::npos);

  // A folder that reads as text cannot be read.
  fs::create_directories(staging() / "docs.txt");
  // Only the extension decides that the content is to be read, so the folder is opened as text and
  // the error fails the whole command instead of skipping the entry.
  EXPECT_EQ(error("format_attachments_for_prompt", format_args({(staging() / "docs.txt").string()})),
            "Is a directory");
}

TEST_F(AttachmentCommands, FormattingCutsTextAt48000Bytes) {
  std::string exact = staged("exact.txt", std::string(48000, 'e'));
  std::string longer = staged("longer.txt", std::string(48001, 'l'));
  // A two-byte character across the mark becomes one replacement character.
  std::string split = staged("split.txt", std::string(47999, 's') + "é" + "tail");
  // Exactly 48000 bytes are still whole and carry no truncation line. 48000 / 1024 is 46.875,
  // shown as 46.9.
  EXPECT_EQ(format({exact}),
            "--- Attached files ---\n\n### exact.txt (text/plain, 46.9 KB)\n```\n" + std::string(48000, 'e') +
                "\n```\n\n--- End attachments ---");
  // One byte more is cut back to 48000 and marked. The size in the heading is still that of the
  // file, which also rounds to 46.9.
  EXPECT_EQ(format({longer}),
            "--- Attached files ---\n\n### longer.txt (text/plain, 46.9 KB)\n```\n" + std::string(48000, 'l') +
                "\n…(file truncated)\n```\n\n--- End attachments ---");
  std::string out = format({split});
  // The cut falls after the first of the two bytes of `é`. That lone byte turns into U+FFFD, and
  // `tail` is gone.
  EXPECT_NE(out.find(std::string(47999, 's') + "\xEF\xBF\xBD\n…(file truncated)\n```"), std::string::npos);
}

// A path outside the staging folder is read from never; it is skipped with a note of its
// own, and the message keeps its other attachments (a missing path is left out silently).
TEST_F(AttachmentCommands, FormattingReadsNothingOutsideTheStagingFolder) {
  std::string inside = staged("0_3_ok.txt", "fine");
  std::string secret = make_file("id_rsa", "PRIVATE KEY");
  fs::create_directories(staging() / "sub");
  // The link itself lies in the staging folder and only its target is outside, so a check of the
  // path as written would let it through.
  fs::create_symlink(secret, staging() / "link.txt");
  // The folder name begins with `chat-staging`, so comparing paths as plain text would take this
  // file for a staged one.
  fs::path sibling = data_dir() / "chat-staging-old" / "x.txt";
  ASSERT_TRUE(write_file_atomic(sibling, "old").ok());
  const std::string missing = (staging() / "gone.txt").string();
  const std::string kept = "\n\n### 0_3_ok.txt (text/plain, 0.0 KB)\n```\nfine\n```";
  // The note shows the file name alone, not the folder it came from.
  auto note = [](const std::string& name) { return "\n\n### " + name + "\n" + std::string(kNotStagedNote); };
  // The expected body keeps the order of the request, with notes and contents mixed as the paths
  // came. In the climbing case five steps up from the staging folder lead to the home, where
  // `picked` lies.
  struct Case {
    std::vector<std::string> paths;
    std::string body;  // between the opening and the closing line
  } cases[] = {
      {{inside, secret}, kept + note("id_rsa")},
      {{inside, (staging() / "link.txt").string()}, kept + note("link.txt")},  // a link that leads out
      {{(staging() / ".." / ".." / ".." / ".." / ".." / "picked" / "id_rsa").string(), inside},  // climbing out
       note("id_rsa") + kept},
      {{sibling.string(), missing, inside}, note("x.txt") + kept},  // a folder that only shares the prefix
      {{secret}, note("id_rsa")},
      {{missing, inside}, kept},
  };
  for (const auto& c : cases) {
    std::string out = format(c.paths);
    EXPECT_EQ(out, "--- Attached files ---" + c.body + "\n\n--- End attachments ---") << c.paths.front();
    // Checked apart from the exact comparison, so a leak of the key's content is reported as such.
    EXPECT_EQ(out.find("PRIVATE"), std::string::npos);
  }
  // Paths that wander but stay inside are fine.
  EXPECT_NE(format({(staging() / "sub" / ".." / "0_3_ok.txt").string()}).find("```\nfine\n```"), std::string::npos);
}

TEST_F(AttachmentCommands, RemovingDeletesOnlyStagedFiles) {
  std::string copy = stage({make_file("x.txt", "abc")})[0]["path"];
  std::string keep = make_file("keep.txt", "mine");
  fs::create_symlink(keep, staging() / "link.txt");
  // The real copy comes last, after five entries that must not be deleted, so its removal shows
  // that a refused entry does not stop the rest. The staging folder itself is among the five and
  // has to survive.
  OJson paths = {keep,
                 (staging() / "link.txt").string(),
                 (staging() / ".." / ".." / ".." / ".." / ".." / "picked" / "keep.txt").string(),
                 (staging() / "missing.txt").string(),
                 staging().string(),
                 copy};
  // The command answers null even though most entries were passed over, so the caller is not told
  // which ones.
  EXPECT_EQ(ok("remove_staged_attachments", {{"paths", paths}}), OJson(nullptr));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_EQ(read_file(keep).value(), "mine");
  EXPECT_TRUE(fs::is_directory(staging()));
  // Nothing to remove is no failure either.
  EXPECT_EQ(ok("remove_staged_attachments", {{"paths", OJson::array({copy})}}), OJson(nullptr));
}

}  // namespace
}  // namespace tavrin
