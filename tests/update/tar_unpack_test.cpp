/*
 * Feeds archives to unpack_tar_gz and checks what lands on disk or which error comes back.
 * Archives come from the tar program, for what a normal packer writes, or from TarBuilder, for
 * entries such a packer would not make. Refusals are matched by a fragment of their message,
 * except for plain text given as gzip, so a case cannot pass by failing for another reason. The
 * destination is shared within a test, which must empty it before unpacking again.
 */
#include "update/tar_unpack.h"

#include <gtest/gtest.h>

#include "update_fixture.h"

namespace tavrin {
namespace {

using testing::TarBuilder;
using testing::TempDir;

class TarUnpackTest : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path archive = tmp.path() / "p.tar.gz";
  fs::path dest = tmp.path() / "out";
  void SetUp() override { fs::create_directories(dest); }
  Status unpack(const TarBuilder& tar, UnpackLimits limits = {}) {
    tar.save_gz(archive);
    return unpack_tar_gz(archive, dest, limits);
  }
};

TEST_F(TarUnpackTest, UnpacksWhatTarWritesFromAnInstalledTree) {
  fs::path tree = tmp.path() / "tree";
  testing::spit(tree / "bin/tavrin", "#!/bin/sh\n", fs::perms(0755));
  // The 120-byte folder name does not fit a tar header's 100-byte name field, so the packer has to
  // store the path another way.
  testing::spit(tree / "share/tavrin/skill-packs/" / std::string(120, 'n') / "SKILL.md", "long name");
  testing::spit(tree / "share/tavrin/empty.txt", "");
  fs::create_directories(tree / "share/tavrin/nothing");
  fs::create_symlink("../share/tavrin/empty.txt", tree / "bin/link");
  // GNU (long-name records) and pax formats, as release makers may pack.
  for (const char* format : {"gnu", "pax"}) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    testing::sh("tar -C " + testing::quoted(tree) + " --format=" + format + " -czf " + testing::quoted(archive) + " .");
    auto st = unpack_tar_gz(archive, dest);
    ASSERT_TRUE(st.ok()) << format << ": " << st.error();
    EXPECT_EQ(testing::snapshot(dest), testing::snapshot(tree)) << format;
  }
}

// The bits kept are those in 0755: 06777 loses set-user-id, set-group-id and the write bits of
// group and others, leaving 0755, while 0600 stays 0600 and is not widened.
TEST_F(TarUnpackTest, KeepsExecutableBitsButNoSetIdOrForeignWriteBits) {
  ASSERT_TRUE(unpack(TarBuilder().file("a", "x", 06777).file("b", "y", 0600).dir("d", 0777)).ok());
  EXPECT_EQ(fs::status(dest / "a").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(dest / "b").permissions(), fs::perms(0600));
  EXPECT_EQ(fs::status(dest / "d").permissions(), fs::perms(0755));
}

// A hard link's target counts from the archive root, so bin/copy names bin/tavrin in full. A
// symlink's counts from the link's own folder, so ../bin in share stays inside. The 155-byte pax
// path replaces the name in the next header.
TEST_F(TarUnpackTest, HardLinksAndInsideLinksAreKept) {
  ASSERT_TRUE(unpack(TarBuilder()
                         .file("bin/tavrin", "exe", 0755)
                         .hardlink("bin/copy", "bin/tavrin")
                         .symlink("share/current", "../bin")
                         .symlink("top", "bin/tavrin")
                         .pax_path(std::string(150, 'p') + "/file")
                         .file("ignored-name", "pax named"))
                  .ok());
  EXPECT_EQ(testing::slurp(dest / "bin/copy"), "exe");
  EXPECT_EQ(fs::read_symlink(dest / "share/current"), "../bin");
  EXPECT_EQ(testing::slurp(dest / (std::string(150, 'p') + "/file")), "pax named");
}

// The pair s -> . and u -> s/.. shows why a link target cannot be judged by its text alone:
// collapsing s/.. gives the root, but following s to the root and then taking .. gives the root's
// parent.
TEST_F(TarUnpackTest, RefusesEntriesThatWouldLeaveTheFolderOrAreSpecial) {
  struct Case {
    const char* what;
    TarBuilder tar;
    const char* error;
  } cases[] = {
      {"absolute path", TarBuilder().file("/etc/evil", "x"), "absolute path: /etc/evil"},
      {"dot-dot", TarBuilder().file("bin/../../evil", "x"), "leaves its folder: bin/../../evil"},
      {"dot-dot by pax", TarBuilder().pax_path("../evil").file("fine", "x"), "leaves its folder: ../evil"},
      {"dot-dot by long name", TarBuilder().gnu_long_name("a/../../b").file("fine", "x"), "leaves its folder"},
      {"absolute link", TarBuilder().symlink("l", "/etc/passwd"), "points outside its folder: l -> /etc/passwd"},
      {"link up too far", TarBuilder().symlink("bin/l", "../../x"), "points outside its folder"},
      {"link through a link", TarBuilder().symlink("s", ".").symlink("u", "s/.."), "points outside its folder"},
      {"write below a link", TarBuilder().symlink("d", "e").file("d/f", "x"), "below a link or a file: d/f"},
      {"hard link outside", TarBuilder().hardlink("h", "../../etc/passwd"), "leaves its folder"},
      {"hard link to nothing", TarBuilder().hardlink("h", "missing"), "has not unpacked"},
      {"char device", TarBuilder().special("dev/null", '3'), "device file: dev/null"},
      {"block device", TarBuilder().special("sda", '4'), "device file: sda"},
      {"fifo", TarBuilder().special("pipe", '6'), "FIFO: pipe"},
      {"same path twice", TarBuilder().file("a", "1").file("a", "2"), "same path twice: a"},
      {"file then link", TarBuilder().file("a", "1").symlink("a", "b"), "same path twice: a"},
  };
  for (auto& c : cases) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    auto st = unpack(c.tar);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_NE(st.error().find(c.error), std::string::npos) << c.what << ": " << st.error();
    // From `dest`, both bin/../../evil and ../evil lead here, so a file written before the refusal
    // would show up.
    EXPECT_FALSE(fs::exists(tmp.path() / "evil")) << c.what;
  }
}

// A name the check reads whole but the file system reads up to a NUL, and the body of a
// link or folder that a reader skipping by type would take for the next headers.
TEST_F(TarUnpackTest, RefusesNulBytesInPaxNamesAndBodiesOfLinksAndFolders) {
  // One 512-byte header plus four bytes of data padded to 512 make 1024. The cut drops the zero
  // blocks that bytes() adds, which would mark the end of the archive.
  const std::string smuggled = TarBuilder().file("smuggled", "evil", 0755).bytes().substr(0, 1024);
  // The NUL cases pass an explicit length, since a plain literal would stop at the NUL:
  // bin/tavrin, the NUL and .txt are 10 + 1 + 4 = 15 bytes. In the pax size case the link's own
  // header says 0, so the check must use the overriding size.
  struct Case {
    const char* what;
    TarBuilder tar;
    const char* error;
  } cases[] = {
      {"NUL in linkpath",
       TarBuilder().dir("share/tavrin").pax("linkpath", std::string("../../..\0", 9)).symlink("share/tavrin/up", "x"),
       "the package holds a link whose target has a NUL byte: share/tavrin/up"},
      {"NUL in path", TarBuilder().pax("path", std::string("bin/tavrin\0.txt", 15)).file("fine", "x"),
       "the package holds a path with a NUL byte: bin/tavrin"},
      {"symlink with a body", TarBuilder().with_body("l", '2', smuggled, "bin"),
       "the package holds a link with data after its header: l"},
      {"symlink sized by pax", TarBuilder().pax("size", "1024").symlink("l", "bin").raw(smuggled),
       "the package holds a link with data after its header: l"},
      {"hard link with a body", TarBuilder().file("a", "1").with_body("h", '1', smuggled, "a"),
       "the package holds a link with data after its header: h"},
      {"folder with a body", TarBuilder().with_body("d", '5', smuggled), "the package holds a folder with data after its header: d"},
  };
  for (auto& c : cases) {
    fs::remove_all(dest);
    fs::create_directories(dest);
    auto st = unpack(c.tar);
    EXPECT_FALSE(st.ok()) << c.what;
    if (!st.ok()) {
      EXPECT_NE(st.error().find(c.error), std::string::npos) << c.what << ": " << st.error();
    }
    EXPECT_FALSE(fs::exists(dest / "smuggled")) << c.what;
    // is_symlink looks at the link itself, so a link with a missing target is still found, where
    // exists would follow it and return false.
    EXPECT_FALSE(fs::is_symlink(dest / "share/tavrin/up")) << c.what;
  }
}

TEST_F(TarUnpackTest, RefusesDamagedTruncatedAndOversizedArchives) {
  TarBuilder good = TarBuilder().file("a", std::string(5000, 'a')).file("b", "b");
  good.save_gz(archive);
  std::string gz = testing::slurp(archive);

  testing::spit(archive, gz.substr(0, gz.size() / 2));
  auto cut = unpack_tar_gz(archive, dest);
  ASSERT_FALSE(cut.ok());
  EXPECT_NE(cut.error().find("truncated"), std::string::npos) << cut.error();

  fs::remove_all(dest);
  fs::create_directories(dest);
  testing::spit(archive, "plain text, not gzip");
  EXPECT_FALSE(unpack_tar_gz(archive, dest).ok());

  fs::remove_all(dest);
  fs::create_directories(dest);
  std::string tar = good.bytes();
  // Byte 10 lies in the name field, past "a" and its NUL; going from 0 to 1 makes the sum one more
  // than the header records.
  tar[10] ^= 1;  // header checksum no longer matches
  TarBuilder().raw(tar).save_gz(archive);
  auto damaged = unpack_tar_gz(archive, dest);
  ASSERT_FALSE(damaged.ok());
  EXPECT_NE(damaged.error().find("checksum"), std::string::npos) << damaged.error();

  fs::remove_all(dest);
  fs::create_directories(dest);
  // The two files hold 5001 bytes, over the limit of 4096, but stay well under 100 entries.
  auto big = unpack(good, UnpackLimits{4096, 100});
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("size limit"), std::string::npos);

  fs::remove_all(dest);
  fs::create_directories(dest);
  // Here 1 MiB is ample and the second entry exceeds the count of 1, so each run crosses one limit
  // only.
  auto many = unpack(good, UnpackLimits{1 << 20, 1});
  ASSERT_FALSE(many.ok());
  EXPECT_NE(many.error().find("too many entries"), std::string::npos);
}

}  // namespace
}  // namespace tavrin
