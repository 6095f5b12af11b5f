#include "update/installer.h"

#include <gtest/gtest.h>

#include "update/install_swap.h"
#include "update_fixture.h"

namespace tavrin {
namespace {

using testing::TarBuilder;
using testing::TempDir;

// A stand-in executable that reports `version` when asked and fails otherwise as told.
std::string stand_in(const std::string& version, int exit_code = 0) {
  return "#!/bin/sh\necho 'Tavrin " + version + "'\nexit " + std::to_string(exit_code) + "\n";
}

class InstallerTest : public ::testing::Test {
 protected:
  TempDir tmp;
  Installation target{tmp.path() / "prefix"};
  fs::path package = tmp.path() / "package.tar.gz";
  SemVer v030 = parse_semver("0.3.0").take();

  void SetUp() override {
    testing::spit(target.executable(), stand_in("0.2.0-1"), fs::perms(0755));
    testing::spit(target.shared() / "skill-packs/old.md", "old pack");
    testing::spit(target.prefix / "bin/other-program", "not ours", fs::perms(0755));
    testing::spit(target.prefix / "share/doc/readme", "not ours either");
  }
  // The staged folder is gone and nothing else appeared in the prefix.
  void expect_no_leftovers() {
    for (const auto& e : fs::directory_iterator(target.prefix))
      EXPECT_EQ(e.path().filename().string().rfind(".tavrin-update-", 0), std::string::npos) << e.path();
  }
};

TEST_F(InstallerTest, SwapsInTheNewTreeAndLeavesOtherFilesAlone) {
  TarBuilder()
      .file("bin/tavrin", stand_in("0.3.0"), 0755)
      .file("share/tavrin/skill-packs/new.md", "new pack")
      .save_gz(package);
  auto st = install_package(target, package, v030);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(testing::slurp(target.executable()), stand_in("0.3.0"));
  EXPECT_EQ(testing::slurp(target.shared() / "skill-packs/new.md"), "new pack");
  EXPECT_FALSE(fs::exists(target.shared() / "skill-packs/old.md"));
  EXPECT_EQ(testing::slurp(target.prefix / "bin/other-program"), "not ours");
  EXPECT_EQ(testing::slurp(target.prefix / "share/doc/readme"), "not ours either");
  expect_no_leftovers();
}

// A package made with `cmake --install` carries the launcher entry and the icon too; they
// are accepted and the installed ones stay.
TEST_F(InstallerTest, ALauncherEntryAndIconInThePackageAreAccepted) {
  testing::spit(target.prefix / "share/applications/com.tavrinstudio.tavrin.desktop", "installed entry");
  TarBuilder()
      .file("bin/tavrin", stand_in("0.3.0"), 0755)
      .dir("share/tavrin")
      .file("share/applications/com.tavrinstudio.tavrin.desktop", "packaged entry")
      .file("share/icons/hicolor/32x32/apps/com.tavrinstudio.tavrin.png", "png")
      .save_gz(package);
  auto st = install_package(target, package, v030);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(testing::slurp(target.executable()), stand_in("0.3.0"));
  EXPECT_EQ(testing::slurp(target.prefix / "share/applications/com.tavrinstudio.tavrin.desktop"), "installed entry");
  expect_no_leftovers();
}

TEST_F(InstallerTest, AnyRefusalLeavesTheInstallationAsItWas) {
  struct Case {
    const char* what;
    TarBuilder tar;
    const char* error;
  } cases[] = {
      {"probe fails", TarBuilder().file("bin/tavrin", stand_in("0.3.0", 3), 0755).dir("share/tavrin"),
       "failed to start (exit status 3)"},
      {"wrong version", TarBuilder().file("bin/tavrin", stand_in("0.2.9"), 0755).dir("share/tavrin"),
       "reports \"Tavrin 0.2.9\" instead of \"Tavrin 0.3.0\""},
      {"not executable", TarBuilder().file("bin/tavrin", stand_in("0.3.0"), 0644).dir("share/tavrin"),
       "no executable bin/tavrin"},
      {"no shared files", TarBuilder().file("bin/tavrin", stand_in("0.3.0"), 0755), "no share/tavrin folder"},
      {"foreign entry",
       TarBuilder().file("bin/tavrin", stand_in("0.3.0"), 0755).dir("share/tavrin").file("bin/sudo", "x", 0755),
       "holds bin/sudo, which is not part of an installation"},
      {"unsafe entry", TarBuilder().file("bin/tavrin", stand_in("0.3.0"), 0755).symlink("share/tavrin", "/etc"),
       "points outside its folder"},
  };
  auto before = testing::snapshot(target.prefix);
  for (auto& c : cases) {
    c.tar.save_gz(package);
    auto st = install_package(target, package, v030);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_NE(st.error().find(c.error), std::string::npos) << c.what << ": " << st.error();
    EXPECT_EQ(testing::snapshot(target.prefix), before) << c.what;
  }
}

TEST_F(InstallerTest, AFailedLastRenameUndoesTheEarlierOnes) {
  fs::path staged = tmp.path() / "staged";
  testing::spit(staged / "share/tavrin/new.md", "new");
  testing::spit(staged / "share/fresh/x", "x");
  auto before = testing::snapshot(target.prefix);
  // The last pair's staged file does not exist, so its rename fails after two succeeded.
  auto st = swap_in({{staged / "share/tavrin", target.shared()},
                     {staged / "share/fresh", target.prefix / "new-folder/fresh"},
                     {staged / "bin/tavrin", target.executable()}});
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("could not move"), std::string::npos) << st.error();
  EXPECT_EQ(testing::snapshot(target.prefix), before);
  EXPECT_EQ(testing::slurp(staged / "share/tavrin/new.md"), "new");
}

TEST(RunningInstallation, OnlyAnInstalledExecutableCanUpdateItself) {
  auto here = running_installation();  // the test program runs from the build folder
  ASSERT_FALSE(here.ok());
  EXPECT_NE(here.error().find("was not installed from a release package"), std::string::npos) << here.error();
}

}  // namespace
}  // namespace tavrin
