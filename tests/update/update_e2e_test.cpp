// The real app installed with `cmake --install` into a scratch prefix, updated from a
// loopback channel through the real install_update command (install-host), restarting
// into the new executable.
#include <gtest/gtest.h>

#include "update_fixture.h"

namespace tavrin {
namespace {

using testing::MinisignKey;
using testing::quoted;
using testing::ReleaseChannel;
using testing::TempDir;

constexpr const char* kStable = "/tavrin-desktop-assistant/releases/latest/download/latest.json";

class UpdateEndToEnd : public ::testing::Test {
 protected:
  testing::ScratchHome home;
  TempDir tmp;
  testing::TestAuthority authority{tmp.path() / "tls"};
  ReleaseChannel channel{authority};
  MinisignKey key{tmp.path() / "key"};
  fs::path prefix = tmp.path() / "opt/tavrin";

  void SetUp() override {
    testing::sh("cmake --install " + quoted(TAVRIN_BINARY_DIR) + " --prefix " + quoted(prefix) + " >/dev/null");
  }

  // A release made the way the README tells: the installed tree, packed with tar and
  // signed with minisign. Its executable is a stand-in that reports 0.3.0 and, when
  // started for real, the arguments it got.
  std::string publish_release(bool damage = false) {
    fs::path tree = tmp.path() / "release";
    fs::remove_all(tree);
    testing::sh("cp -a " + quoted(prefix) + " " + quoted(tree));
    testing::spit(tree / "bin/tavrin",
                  "#!/bin/sh\n"
                  "if [ \"$1\" = --version ]; then echo 'Tavrin 0.3.0'; exit 0; fi\n"
                  "echo \"Tavrin 0.3.0 started with: $*\"\n",
                  fs::perms(0755));
    testing::spit(tree / "share/tavrin/RELEASE", "0.3.0\n");
    fs::path pkg = tmp.path() / "tavrin-0.3.0-linux-x86_64.tar.gz";
    testing::sh("tar -C " + quoted(tree) + " -czf " + quoted(pkg) + " bin share");
    std::string signature = key.sign(pkg);
    std::string bytes = testing::slurp(pkg);
    if (damage) bytes[bytes.size() / 3] ^= 0x01;
    channel.set("/download/0.3.0/tavrin.tar.gz", {200, bytes});
    channel.set(kStable, {200, testing::manifest_json("0.3.0", channel.url("/download/0.3.0/tavrin.tar.gz"), signature,
                                                      R"(,"notes":"Update test")")});
    return tree.string();
  }

  std::vector<std::string> host_args(const std::string& command) {
    return {TAVRIN_INSTALL_HOST_PATH, "--prefix", prefix.string(), "--stable", channel.url(kStable),
            "--beta", channel.url("/beta.json"), "--key", key.public_key(), "--ca", authority.ca.string(), command};
  }
  std::string run_host(const std::string& command) {
    auto run = run_child(host_args(command), std::chrono::seconds(120), testing::our_environment());
    EXPECT_TRUE(run.ok()) << (run.ok() ? "" : run.error());
    return run.ok() ? run->out + run->err : "";
  }
  std::string joined_args(const std::string& command) {
    auto args = host_args(command);
    std::string s;
    for (std::size_t i = 1; i < args.size(); ++i) s += (i > 1 ? " " : "") + args[i];
    return s;
  }
};

TEST_F(UpdateEndToEnd, InstallsTheReleaseAndRestartsIntoIt) {
  EXPECT_EQ(testing::sh(quoted(prefix / "bin/tavrin") + " --version"), "Tavrin 0.2.0-1\n");
  auto release = publish_release();
  EXPECT_EQ(run_host("check_for_updates"),
            "reply ok: {\"available\":true,\"currentVersion\":\"0.2.0-1\",\"version\":\"0.3.0\","
            "\"notes\":\"Update test\",\"date\":null,\"channel\":\"stable\"}\n");

  std::string out = run_host("install_update");
  // No reply: the process was replaced by the new executable, with the same arguments.
  EXPECT_EQ(out, "Tavrin 0.3.0 started with: " + joined_args("install_update") + "\n");
  EXPECT_EQ(testing::snapshot(prefix), testing::snapshot(release));
  EXPECT_EQ(testing::sh(quoted(prefix / "bin/tavrin") + " --version"), "Tavrin 0.3.0\n");
}

TEST_F(UpdateEndToEnd, AFailedInstallLeavesThePrefixAsItWas) {
  auto before = testing::snapshot(prefix);
  publish_release(/*damage=*/true);
  EXPECT_EQ(run_host("install_update"),
            "reply error: Update install failed: the package does not match its signature (it was altered or "
            "damaged)\n");
  EXPECT_EQ(testing::snapshot(prefix), before);
  EXPECT_EQ(testing::sh(quoted(prefix / "bin/tavrin") + " --version"), "Tavrin 0.2.0-1\n");
}

}  // namespace
}  // namespace tavrin
