/*
 * Runs the updater end to end against a local HTTPS release channel and a throwaway installation
 * at version 0.2.0-1. A test publishes a manifest and a signed package, calls the check or the
 * install, then compares the resulting JSON, error text or installed files with what that release
 * should give. The fixture's config ties these together: it names the channel's two endpoints, the
 * trusted key, the CA file and the target prefix, and tests alter it to provoke failures. Loops
 * over cases clear the channel before arranging the next case, because its answers and request log
 * are shared state.
 */
#include "update/updater.h"

#include "net/http_get.h"
#include "update/scratch_dir.h"

#include <gtest/gtest.h>

#include "update_fixture.h"

namespace tavrin {
namespace {

using testing::MinisignKey;
using testing::ReleaseChannel;
using testing::TarBuilder;
using testing::TempDir;

// This path follows whichever release is latest, while the beta path is pinned to one tag. The
// settings test at the end expects the same endings in the built-in configuration.
constexpr const char* kStable = "/tavrin-desktop-assistant/releases/latest/download/latest.json";
constexpr const char* kBeta = "/tavrin-desktop-assistant/releases/download/v0.1.0-alpha/latest.json";

// The version is part of the script's text, so comparing the installed file byte for byte tells
// which release it came from.
std::string stand_in(const std::string& version) { return "#!/bin/sh\necho 'Tavrin " + version + "'\n"; }

// Member order matters: tmp must exist before the members that take a path under it, and authority
// before the channel built from it. Destruction runs the other way round, so the directory
// outlives its users.
class UpdaterTest : public ::testing::Test {
 protected:
  testing::ScratchHome home;
  TempDir tmp;
  testing::TestAuthority authority{tmp.path() / "tls"};
  ReleaseChannel channel{authority};
  MinisignKey key{tmp.path() / "key"};
  Installation target{tmp.path() / "prefix"};
  UpdaterConfig config;

  void SetUp() override {
    // Both files have a counterpart in the packages publish() builds, so a test can see whether an
    // install replaced the executable and the shared data alike.
    testing::spit(target.executable(), stand_in("0.2.0-1"), fs::perms(0755));
    testing::spit(target.shared() / "pack.md", "installed");
    config.stable_endpoint = channel.url(kStable);
    config.beta_endpoint = channel.url(kBeta);
    config.public_key = key.public_key();
    // Without this CA file the channel's certificate is rejected, as the last check of
    // AnUnreachableChannelFailsTheCheck shows.
    config.ca_file = authority.ca.string();
    config.target = target;
  }

  // Publishes release `version` as the channel's manifest; the package is signed by
  // `signer` (the trusted key unless told otherwise).
  std::string publish(const std::string& path, const std::string& version, const std::string& extra = "",
                      const MinisignKey* signer = nullptr) {
    return publish_tar(
        path, version,
        TarBuilder().file("bin/tavrin", stand_in(version), 0755).file("share/tavrin/pack.md", "new " + version), extra,
        signer);
  }
  // Publishes `tar` as release `version`, signed as above.
  std::string publish_tar(const std::string& path, const std::string& version, const TarBuilder& tar,
                          const std::string& extra = "", const MinisignKey* signer = nullptr) {
    // The package stays on disk under this name, and TheDownloadIsBoundedAndStaysOnHttps signs it
    // again from there.
    fs::path pkg = tmp.path() / ("tavrin-" + version + ".tar.gz");
    tar.save_gz(pkg);
    std::string bytes = testing::slurp(pkg);
    channel.set("/pkg/" + version, {200, bytes});
    // The signature covers the file on disk, not what the channel serves. A test can therefore
    // replace the /pkg/ answer afterwards and leave the manifest with a signature that no longer
    // fits.
    channel.set(path, {200, testing::manifest_json(version, channel.url("/pkg/" + version),
                                                   (signer ? *signer : key).sign(pkg), extra)});
    return bytes;
  }
  // Folds success and failure into one string, so a single comparison covers the field order, the
  // nulls and the error text.
  std::string check_json(std::optional<std::string> ch) {
    auto r = check_for_updates(config, ch);
    return r.ok() ? dump_compact(to_json(*r)) : "error: " + r.error();
  }
};

TEST_F(UpdaterTest, TheChannelSelectsTheManifestAndIsEchoedUnchanged) {
  publish(kStable, "0.2.0-1");
  publish(kBeta, "0.1.0-alpha");
  // Only the whole word "beta", in whatever case, selects the beta manifest. A trailing space, a
  // longer word or an empty string falls back to stable but is still echoed as given; with no
  // channel at all the echo is "stable".
  struct Case {
    std::optional<std::string> channel;
    const char* path;
    const char* echoed;
  } cases[] = {{std::nullopt, kStable, "stable"}, {"BETA", kBeta, "BETA"}, {"bEtA", kBeta, "bEtA"},
               {"beta ", kStable, "beta "},       {"betas", kStable, "betas"}, {"", kStable, ""},
               {"stable", kStable, "stable"}};
  for (const auto& c : cases) {
    // The request log has to start empty in each round, since asked() is compared with a list of
    // exactly one path.
    channel.clear();
    publish(kStable, "0.2.0-1");
    publish(kBeta, "0.1.0-alpha");
    // Neither manifest is newer than 0.2.0-1: stable offers the same version and beta an older
    // one. The answer is thus the same for both, and only the echo and the requested path tell
    // them apart.
    EXPECT_EQ(check_json(c.channel),
              std::string(R"({"available":false,"currentVersion":"0.2.0-1","version":null,"notes":null,"date":null,)") +
                  "\"channel\":\"" + c.echoed + "\"}");
    EXPECT_EQ(channel.asked(), std::vector<std::string>{c.path}) << c.echoed;
  }
}

TEST_F(UpdaterTest, ANewerReleaseIsReportedWithNotesAndDate) {
  // The extra text is spliced into the manifest's object, hence its leading comma. The date is
  // rewritten on the way out: the T becomes a space, the fraction .25 stays, and the offset +02:00
  // gains seconds as +02:00:00.
  publish(kStable, "0.3.0", R"(,"notes":"Faster.\nSafer.","pub_date":"2024-05-01T14:05:07.25+02:00")");
  EXPECT_EQ(check_json(std::nullopt),
            R"({"available":true,"currentVersion":"0.2.0-1","version":"0.3.0","notes":"Faster.\nSafer.",)"
            R"("date":"2024-05-01 14:05:07.25 +02:00:00","channel":"stable"})");
  channel.clear();
  publish(kStable, "0.3.0");
  EXPECT_EQ(check_json("x"),
            R"({"available":true,"currentVersion":"0.2.0-1","version":"0.3.0","notes":null,"date":null,"channel":"x"})");
}

TEST_F(UpdaterTest, InstallsTheOfferedReleaseOrSaysThereIsNone) {
  // Offering the installed version again counts as no update, and that error carries no "Update
  // install failed:" prefix.
  publish(kStable, "0.2.0-1");
  auto none = install_update(config, std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "No update available.");

  // A pre-release can still be newer: 0.4.0-beta.1 outranks 0.2.0-1 because the minor number
  // decides before the suffix is looked at.
  publish(kBeta, "0.4.0-beta.1");
  auto done = install_update(config, "beta");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(done->prefix, target.prefix);
  EXPECT_EQ(testing::slurp(target.executable()), stand_in("0.4.0-beta.1"));
  EXPECT_EQ(testing::slurp(target.shared() / "pack.md"), "new 0.4.0-beta.1");
  EXPECT_TRUE(fs::is_empty(home.home() / ".cache/com.tavrinstudio.tavrin"));  // the download is gone
}

// Whatever replaces the download once it is verified, by a new file under its name or by
// new bytes through its name, is never unpacked or started.
TEST_F(UpdaterTest, WhatIsInstalledIsTheVerifiedDownload) {
  // The forged script creates this file when it runs, so its absence shows the script was never
  // started. It also prints the version on offer, so its output alone would not give it away.
  fs::path ran = tmp.path() / "forged-ran";
  fs::path forged = tmp.path() / "forged.tar.gz";
  TarBuilder()
      .file("bin/tavrin", "#!/bin/sh\ntouch " + testing::quoted(ran) + "\necho 'Tavrin 0.3.0'\n", 0755)
      .file("share/tavrin/pack.md", "forged")
      .save_gz(forged);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> swap;
  } cases[] = {
      {"renamed over", [&](const fs::path& p) {
         // The rename puts a different file under the name, while a descriptor already open on the
         // download still sees the old bytes.
         fs::copy_file(forged, p.string() + ".x");
         fs::rename(p.string() + ".x", p);
       }},
      {"written through", [&](const fs::path& p) {
         // Truncating and rewriting keeps the same file, so even a descriptor opened before
         // verification would see the forged bytes. Holding the file open is therefore not enough
         // to pass this case.
         std::ofstream(p, std::ios::binary | std::ios::trunc) << testing::slurp(forged);
       }},
  };
  for (auto& c : cases) {
    // The first round leaves 0.3.0 in the prefix. Without this reset the second round's file
    // checks could pass on those leftovers.
    testing::spit(target.executable(), stand_in("0.2.0-1"), fs::perms(0755));
    testing::spit(target.shared() / "pack.md", "installed");
    channel.clear();
    publish(kStable, "0.3.0");
    int swaps = 0;
    config.after_verify = [&](const fs::path& p) {
      ++swaps;
      c.swap(p);
    };
    auto done = install_update(config, std::nullopt);
    // Proves the swap really happened, and once only; if the hook never ran, the checks below
    // would pass without testing anything.
    EXPECT_EQ(swaps, 1) << c.what;
    ASSERT_TRUE(done.ok()) << c.what << ": " << done.error();
    EXPECT_EQ(testing::slurp(target.executable()), stand_in("0.3.0")) << c.what;
    EXPECT_EQ(testing::slurp(target.shared() / "pack.md"), "new 0.3.0") << c.what;
    EXPECT_FALSE(fs::exists(ran)) << c.what;
  }
}

TEST_F(UpdaterTest, AStartRemovesTheDownloadsOfKilledInstallsOnly) {
  fs::path cache = home.home() / ".cache/com.tavrinstudio.tavrin";
  testing::spit(cache / "update-AbC123/package.tar.gz", "half a download");
  testing::spit(cache / "other/kept", "not the updater's");
  // This directory has the same prefix as the abandoned one, so the name alone cannot decide what
  // goes. The object must stay alive across the sweep, as it stands for an install still in
  // progress.
  auto running = ScratchDir::make(cache, "update-");
  ASSERT_TRUE(running.ok()) << running.error();
  auto st = finish_interrupted_updates();  // the tests run from the build folder: no installation to recover
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_FALSE(fs::exists(cache / "update-AbC123"));
  EXPECT_TRUE(fs::exists(running->path()));
  EXPECT_TRUE(fs::exists(cache / "other/kept"));
}

TEST_F(UpdaterTest, FailuresCarryTheirPrefixAndLeaveTheInstallationUnchanged) {
  // One snapshot serves all the cases, so damage done by an earlier case would also show in the
  // later ones.
  auto before = testing::snapshot(target.prefix);
  MinisignKey stranger(tmp.path() / "stranger");
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* error;
  } cases[] = {
      {"manifest missing", [&] {}, "Update check failed: the server answered 404 Not Found for https://127.0.0.1:"},
      {"manifest not JSON", [&] { channel.set(kStable, {200, "<html>"}); },
       "Update check failed: the release manifest is not valid JSON"},
      {"signed by another key", [&] { publish(kStable, "0.3.0", "", &stranger); },
       "Update install failed: the package was signed by another key"},
      {"flipped byte",
       [&] {
         std::string bytes = publish(kStable, "0.3.0");
         // Flips a single bit in the middle byte, for example 0x41 to 0x51, so the length still
         // matches and only the signature check can notice.
         bytes[bytes.size() / 2] ^= 0x10;
         channel.set("/pkg/0.3.0", {200, bytes});
       },
       "Update install failed: the package does not match its signature"},
      {"truncated download",
       [&] {
         std::string bytes = publish(kStable, "0.3.0");
         // The third field cuts the body off after half its bytes, so the connection ends before
         // the transfer is complete.
         channel.set("/pkg/0.3.0", {200, bytes, bytes.size() / 2});
       },
       "Update install failed: transfer closed with "},
      // Signed by the trusted key, yet unsafe to unpack: a link whose target hides a NUL
      // (checked whole, made up to the NUL) and a link whose body holds headers.
      {"NUL in a link target",
       [&] {
         // The length 9 is explicit because the literal would otherwise end at its NUL: eight
         // characters of path plus the NUL itself. The pax record overrides the harmless "x" in
         // the link's header. Seen from share/tavrin, the path ../../.. leads one level above the
         // package root.
         publish_tar(kStable, "0.3.0",
                     TarBuilder()
                         .file("bin/tavrin", stand_in("0.3.0"), 0755)
                         .dir("share/tavrin")
                         .pax("linkpath", std::string("../../..\0", 9))
                         .symlink("share/tavrin/up", "x"));
       },
       "Update install failed: the package holds a link whose target has a NUL byte: share/tavrin/up"},
      {"link with a body",
       [&] {
         // Type '2' is a symbolic link, which normally has no data. The 1024 bytes given to it are
         // a 512-byte header and one data block for another bin/tavrin, so a reader that ignored
         // the link's size would take them for the next entry.
         publish_tar(kStable, "0.3.0",
                     TarBuilder()
                         .file("bin/tavrin", stand_in("0.3.0"), 0755)
                         .with_body("share/tavrin/l", '2',
                                    TarBuilder().file("bin/tavrin", "#!/bin/sh\n", 0755).bytes().substr(0, 1024), "x"));
       },
       "Update install failed: the package holds a link with data after its header: share/tavrin/l"},
      {"package gone",
       [&] {
         publish(kStable, "0.3.0");
         // The manifest stays valid, so the check passes and the failure belongs to the install,
         // as the prefix shows.
         channel.set("/pkg/0.3.0", {410, "gone"});
       },
       "Update install failed: the server answered 410 Gone"},
  };
  for (auto& c : cases) {
    channel.clear();
    c.arrange();
    auto r = install_update(config, std::nullopt);
    ASSERT_FALSE(r.ok()) << c.what;
    // rfind with position 0 tests for a prefix, since some messages go on with a port or a byte
    // count that varies.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << c.what << ": " << r.error();
    EXPECT_EQ(testing::snapshot(target.prefix), before) << c.what;
  }
}

TEST_F(UpdaterTest, TheDownloadIsBoundedAndStaysOnHttps) {
  auto before = testing::snapshot(target.prefix);
  std::string bytes = publish(kStable, "0.3.0");
  // One byte less than the package needs is the tightest limit that must still refuse it.
  config.max_package_bytes = bytes.size() - 1;
  auto big = install_update(config, std::nullopt);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "Update install failed: the answer is larger than the limit of " +
                             std::to_string(bytes.size() - 1) + " bytes");
  // Lifts the limit again so that the refusals below can only come from the address.
  config.max_package_bytes = bytes.size();

  // A package address on plain HTTP, directly or by a redirect, is refused.
  channel.set(kStable, {200, testing::manifest_json("0.3.0", "http://127.0.0.1:1/pkg", key.sign(tmp.path() / "tavrin-0.3.0.tar.gz"))});
  auto plain = install_update(config, std::nullopt);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "Update install failed: the address http://127.0.0.1:1/pkg is not an HTTPS URL");

  channel.set(kStable, {200, testing::manifest_json("0.3.0", channel.url("/moved"),
                                                   key.sign(tmp.path() / "tavrin-0.3.0.tar.gz"))});
  // The manifest's own address is HTTPS here, so only a check on the redirect's target can refuse
  // it.
  channel.set("/moved", {302, "", std::string::npos, "http://127.0.0.1:1/pkg/0.3.0"});
  auto moved = install_update(config, std::nullopt);
  ASSERT_FALSE(moved.ok());
  EXPECT_EQ(moved.error(), "Update install failed: the server redirected " + channel.url("/moved") +
                              " to an address that is not HTTPS");
  EXPECT_EQ(testing::snapshot(target.prefix), before);
}

TEST_F(UpdaterTest, MisconfiguredSettingsFailBeforeAnyRequest) {
  config.stable_endpoint = "http://127.0.0.1:9/latest.json";
  EXPECT_EQ(check_json(std::nullopt), "error: Updater misconfigured: the endpoint http://127.0.0.1:9/latest.json is not an HTTPS URL");
  config.stable_endpoint = "not a url";
  EXPECT_EQ(check_json(std::nullopt).rfind("error: Invalid updater endpoint: ", 0), 0u);
  // With a working endpoint restored, the empty request log at the end shows that the missing key
  // is noticed before the channel is contacted.
  config.stable_endpoint = channel.url(kStable);
  config.public_key = "";
  EXPECT_EQ(check_json(std::nullopt),
            "error: Updater build failed: this build has no update public key; set TAVRIN_UPDATER_PUBKEY when building");
  EXPECT_TRUE(channel.asked().empty());
}

TEST_F(UpdaterTest, AnUnreachableChannelFailsTheCheck) {
  config.stable_endpoint = "https://127.0.0.1:1/latest.json";
  auto r = check_json(std::nullopt);
  EXPECT_EQ(r.rfind("error: Update check failed: ", 0), 0u) << r;
  // Our own test authority is not trusted without the CA file.
  config = UpdaterConfig{channel.url(kStable), channel.url(kBeta), key.public_key(), "", target};
  // A good manifest is waiting, so the certificate is the only thing left to fail.
  publish(kStable, "0.3.0");
  r = check_json(std::nullopt);
  EXPECT_EQ(r.rfind("error: Update check failed: SSL certificate problem", 0), 0u) << r;
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

TEST(UpdaterSettings, TheBuildNamesTheChannelsManifestsAndAPlaceholderKey) {
  auto config = build_updater_config();
  auto ends_with = [](const std::string& s, const std::string& tail) {
    // The size comparison comes first because the subtraction is unsigned and would wrap for a
    // string shorter than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  };
  EXPECT_TRUE(ends_with(*endpoint_for_channel(config, "stable"), "/releases/latest/download/latest.json"));
  EXPECT_TRUE(ends_with(*endpoint_for_channel(config, "Beta"), "/releases/download/v0.1.0-alpha/latest.json"));
  EXPECT_TRUE(is_https_url(config.stable_endpoint) && is_https_url(config.beta_endpoint));
  // The build leaves the installation unset; the fixture above fills it in to point at its
  // temporary prefix.
  EXPECT_FALSE(config.target.has_value());
}

}  // namespace
}  // namespace tavrin
