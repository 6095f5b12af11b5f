/*
 * Runs the installer on a throwaway prefix, with shell scripts standing in for the real
 * executable. The tests build a package, install it, and compare the prefix with snapshots or
 * single files to see what was replaced and what was kept. Refused packages and a failed rename
 * must leave the old tree untouched. Interrupted installs run in a forked child that exits in the
 * middle of the swap, after which the parent recovers or installs again on the same files.
 */
#include "update/installer.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "update/install_swap.h"
#include "update/scratch_dir.h"
#include "update_fixture.h"

namespace tavrin {
namespace {

using testing::TarBuilder;
using testing::TempDir;

// A stand-in executable that reports `version` when asked and fails otherwise as told.
std::string stand_in(const std::string& version, int exit_code = 0) {
  // stand_in("0.3.0", 3) prints "Tavrin 0.3.0" but exits with 3, so the version line is right and
  // only the exit status is wrong.
  return "#!/bin/sh\necho 'Tavrin " + version + "'\nexit " + std::to_string(exit_code) + "\n";
}

class InstallerTest : public ::testing::Test {
 protected:
  TempDir tmp;
  Installation target{tmp.path() / "prefix"};
  fs::path package = tmp.path() / "package.tar.gz";
  SemVer v030 = parse_semver("0.3.0").take();

  // The crash test also calls this directly to rebuild the old installation after deleting the
  // prefix, so it must create everything that the old tree needs.
  void SetUp() override {
    testing::spit(target.executable(), stand_in("0.2.0-1"), fs::perms(0755));
    testing::spit(target.shared() / "skill-packs/old.md", "old pack");
    testing::spit(target.prefix / "bin/other-program", "not ours", fs::perms(0755));
    testing::spit(target.prefix / "share/doc/readme", "not ours either");
  }
  // The staged folder is gone and nothing else appeared in the prefix.
  void expect_no_leftovers() {
    // rfind with position 0 can match only at the start of the name, so npos means the entry does
    // not begin with the update prefix. Only the top level of the prefix is searched.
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
  // The package has no old.md, so its absence shows that the shared folder is replaced as a whole
  // and not merged with the old one.
  EXPECT_FALSE(fs::exists(target.shared() / "skill-packs/old.md"));
  EXPECT_EQ(testing::slurp(target.prefix / "bin/other-program"), "not ours");
  EXPECT_EQ(testing::slurp(target.prefix / "share/doc/readme"), "not ours either");
  expect_no_leftovers();
}

// A package made with `cmake --install` carries the launcher entry and the icon too; they
// are accepted and the installed ones stay.
TEST_F(InstallerTest, ALauncherEntryAndIconInThePackageAreAccepted) {
  // This text differs from the packaged entry below, so the final comparison can tell which of the
  // two copies is in place.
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
  // Each package breaks one requirement, and `error` is a part of the message expected for it, so
  // a refusal for another reason fails the case.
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
  // One snapshot serves the whole loop: every case must leave the prefix as it found it, so the
  // next one starts from the same tree.
  auto before = testing::snapshot(target.prefix);
  for (auto& c : cases) {
    c.tar.save_gz(package);
    auto st = install_package(target, package, v030);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_NE(st.error().find(c.error), std::string::npos) << c.what << ": " << st.error();
    EXPECT_EQ(testing::snapshot(target.prefix), before) << c.what;
  }
}

// The first pair replaces a folder that exists, the second goes to a place that does not exist
// yet, so the undo has to handle both kinds of move.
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
  // The new file must be back in the staged folder: undoing a step returns what was moved in and
  // does not delete it.
  EXPECT_EQ(testing::slurp(staged / "share/tavrin/new.md"), "new");
}

// The process ends (as if killed) after step `crash_at` of the swap; false when the
// install ran to its end before that step.
bool install_and_crash(const Installation& target, const fs::path& package, const SemVer& version, int crash_at,
                       bool without_exchange = false) {
  // The install runs in a child because the simulated crash ends the whole process; its changes on
  // disk remain for the parent to examine.
  pid_t pid = ::fork();
  if (pid == 0) {
    InstallOptions options;
    options.swap_without_exchange = without_exchange;
    // _Exit runs no destructors, so the child cleans up nothing on its way out, much as if it had
    // been killed.
    options.after_swap_step = [crash_at](int step) {
      if (step == crash_at) std::_Exit(42);
    };
    std::_Exit(install_package(target, package, version, options).ok() ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  // 42 means the chosen step was reached and 0 that the install finished first. An install that
  // fails by itself exits with 1 and is reported here.
  EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 42 || WEXITSTATUS(status) == 0)) << status;
  return WIFEXITED(status) && WEXITSTATUS(status) == 42;
}

TEST_F(InstallerTest, AnInstallThatEndsAtAnyStepOfTheSwapIsMadeWholeByTheNextStart) {
  TarBuilder()
      .file("bin/tavrin", stand_in("0.3.0"), 0755)
      .file("share/tavrin/skill-packs/new.md", "new pack")
      .save_gz(package);
  auto old_tree = testing::snapshot(target.prefix);
  // One uninterrupted install supplies the reference for the new tree; the old one was captured
  // just before it.
  ASSERT_TRUE(install_package(target, package, v030).ok());
  auto new_tree = testing::snapshot(target.prefix);

  for (bool without_exchange : {false, true}) {  // exchanges, or a backup and a move each
    std::set<std::string> outcomes;
    int crash_at = 0;
    for (;; ++crash_at) {
      // The loop ends only when an install completes before step crash_at, so this bound stops it
      // if that never happens.
      ASSERT_LT(crash_at, 20) << "the swap never ran to its end";
      // The previous round left its own result behind, so each round starts from a rebuilt old
      // installation. The package lies outside the prefix and survives the removal.
      fs::remove_all(target.prefix);
      SetUp();
      if (!install_and_crash(target, package, v030, crash_at, without_exchange)) break;
      // There is always an executable for the next start to run.
      EXPECT_TRUE(fs::is_regular_file(target.executable())) << "after step " << crash_at;
      // The child has already been reaped, so its install is no longer running when recovery looks
      // at what it left.
      auto st = recover_installation(target);
      ASSERT_TRUE(st.ok()) << "after step " << crash_at << ": " << st.error();
      auto now = testing::snapshot(target.prefix);
      if (now == old_tree) outcomes.insert("old");
      else if (now == new_tree) outcomes.insert("new");
      else ADD_FAILURE() << "after step " << crash_at << " the prefix is neither the old installation nor the new one";
      expect_no_leftovers();
      // A second start finds nothing more to do.
      ASSERT_TRUE(recover_installation(target).ok());
      EXPECT_EQ(testing::snapshot(target.prefix), now) << crash_at;
    }
    // Both results must occur across the crash points: some interrupted swaps are rolled back and
    // others are completed. Recovery that always went the same way would fail here.
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"})) << without_exchange;
    // Steps count from 0. With exchanges, rounds 0 to 4 crash and round 5 runs to its end, leaving
    // crash_at at 5; without them, rounds 0 to 6 crash and it ends at 7. A change in the number of
    // swap steps must be matched here.
    EXPECT_EQ(crash_at, without_exchange ? 7 : 5) << "steps of the swap";
    // The last round was not interrupted, so the prefix holds a complete install that needed no
    // recovery.
    EXPECT_EQ(testing::snapshot(target.prefix), new_tree);
  }
}

TEST_F(InstallerTest, TheNextInstallFinishesAnInterruptedOneFirst) {
  TarBuilder().file("bin/tavrin", stand_in("0.3.0"), 0755).file("share/tavrin/new.md", "new").save_gz(package);
  ASSERT_TRUE(install_and_crash(target, package, v030, 1));  // the shared files are swapped, the executable is not
  // These two checks confirm the half-swapped state, so the test cannot pass merely because the
  // child stopped at some other point.
  ASSERT_TRUE(fs::exists(target.shared() / "new.md"));
  ASSERT_EQ(testing::slurp(target.executable()), stand_in("0.2.0-1"));
  ASSERT_TRUE(install_package(target, package, v030).ok());
  EXPECT_EQ(testing::slurp(target.executable()), stand_in("0.3.0"));
  EXPECT_EQ(testing::slurp(target.shared() / "new.md"), "new");
  expect_no_leftovers();
}

TEST_F(InstallerTest, RecoveryLeavesTheFolderOfARunningInstallAlone) {
  // `running` stays alive until the test ends and so stands for an install in progress. The second
  // folder below has the same name prefix but no owner, and recovery must tell them apart by more
  // than the name.
  auto running = ScratchDir::make(target.prefix, ".tavrin-update-");
  ASSERT_TRUE(running.ok()) << running.error();
  testing::spit(running->path() / "new/bin/tavrin", "unpacking");
  testing::spit(target.prefix / ".tavrin-update-AbC123/new/bin/tavrin", "left by a killed install");
  ASSERT_TRUE(recover_installation(target).ok());
  EXPECT_TRUE(fs::exists(running->path() / "new/bin/tavrin"));
  EXPECT_FALSE(fs::exists(target.prefix / ".tavrin-update-AbC123"));
  // The abandoned folder held an executable of its own, which must be discarded with it and not
  // installed.
  EXPECT_EQ(testing::slurp(target.executable()), stand_in("0.2.0-1"));
}

TEST(RunningInstallation, OnlyAnInstalledExecutableCanUpdateItself) {
  auto here = running_installation();  // the test program runs from the build folder
  ASSERT_FALSE(here.ok());
  EXPECT_NE(here.error().find("was not installed from a release package"), std::string::npos) << here.error();
}

}  // namespace
}  // namespace tavrin
