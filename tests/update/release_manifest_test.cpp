/*
 * Exercises the path from a release manifest's JSON text to the update offered.
 * parse_release_manifest checks the form of the text; select_update then compares its version with
 * the running one and picks the linux-x86_64 package. The outcome has two layers: an error when a
 * newer release has no usable package, and an empty optional when nothing is newer. The date tests
 * cover the RFC 3339 parser, whose refusal also surfaces as a manifest error for a bad `pub_date`.
 */
#include "update/release_manifest.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// The expected texts fix the format: no leading zero on the hour, at least one fraction digit, and
// an offset with seconds. Digits past the ninth are cut, not rounded, so .1234567899 becomes
// .123456789, and an offset of -00:00 comes out as +00:00:00.
TEST(ReleaseDate, ParsesAndFormatsInItsOwnOffset) {
  struct Case {
    const char* text;
    const char* formatted;
  } cases[] = {
      {"2024-05-01T09:30:00Z", "2024-05-01 9:30:00.0 +00:00:00"},
      {"2024-05-01T14:05:07.25+02:00", "2024-05-01 14:05:07.25 +02:00:00"},
      {"2024-05-01t00:00:59.000000001z", "2024-05-01 0:00:59.000000001 +00:00:00"},
      {"2024-02-29 23:59:59.1234567899-05:30", "2024-02-29 23:59:59.123456789 -05:30:00"},
      {"1999-12-31T10:00:00-00:00", "1999-12-31 10:00:00.0 +00:00:00"},
  };
  for (const auto& c : cases) {
    auto t = parse_rfc3339(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
    EXPECT_EQ(format_release_date(*t), c.formatted) << c.text;
  }
}

TEST(ReleaseDate, RefusesWhatIsNotRfc3339) {
  for (const char* bad : {"", "2024-05-01", "2024-05-01T09:30:00", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z",
                          "2024-05-01T24:00:00Z", "2024-05-01T09:30:00.Z", "2024-05-01T09:30:00+0200",
                          "2024-05-01T09:30:00Z ", "24-05-01T09:30:00Z", "2024-05-01T09:60:00Z"}) {
    auto t = parse_rfc3339(bad);
    EXPECT_FALSE(t.ok()) << bad;
    // EXPECT_FALSE lets the loop go on after a failure, so error() is read only when there is one.
    if (!t.ok()) {
      EXPECT_NE(t.error().find("is not an RFC 3339 date-time"), std::string::npos);
    }
  }
}

// A fixed text rather than the built version, so the cases below keep their meaning when the
// package version changes. The static is parsed on first use and keeps the returned reference
// valid.
const SemVer& current() {
  static SemVer v = parse_semver("0.2.0-1").take();
  return v;
}

TEST(ReleaseManifest, OffersOnlyANewerVersionWithItsPlatformPackage) {
  auto m = parse_release_manifest(R"({"version":"0.3.0","notes":"Fixes","pub_date":"2024-05-01T09:30:00Z",
      "platforms":{"darwin-aarch64":{"url":"https://x/mac","signature":"m"},
                   "linux-x86_64":{"url":"https://x/linux.tar.gz","signature":"sig"}}})");
  ASSERT_TRUE(m.ok()) << m.error();
  auto u = select_update(m.take(), current());
  ASSERT_TRUE(u.ok() && u->has_value());
  EXPECT_EQ((*u)->version.to_string(), "0.3.0");
  EXPECT_EQ((*u)->notes, "Fixes");
  // The other platform's entry stands first in the JSON, so simply taking the first entry would
  // fail here.
  EXPECT_EQ((*u)->package.url, "https://x/linux.tar.gz");
  EXPECT_EQ((*u)->package.signature, "sig");
  ASSERT_TRUE((*u)->pub_date.has_value());

  // One package at the top level; no notes or date.
  m = parse_release_manifest(R"({"version":"0.2.0","url":"https://x/p.tar.gz","signature":"s"})");
  ASSERT_TRUE(m.ok()) << m.error();
  u = select_update(m.take(), current());
  ASSERT_TRUE(u.ok() && u->has_value());  // 0.2.0 is newer than the pre-release 0.2.0-1
  EXPECT_EQ((*u)->package.url, "https://x/p.tar.gz");
  EXPECT_FALSE((*u)->notes || (*u)->pub_date);

  // The same or an older version offers nothing, even without a package for us.
  for (const char* text : {R"({"version":"0.2.0-1","url":"u","signature":"s"})",
                           R"({"version":"0.1.0-alpha","platforms":{}})", R"({"version":"0.2.0-0"})"}) {
    auto older = parse_release_manifest(text);
    // Parsing succeeds even with no package at all, as in 0.2.0-0; a package is required only once
    // the version proves newer.
    ASSERT_TRUE(older.ok()) << older.error();
    auto none = select_update(older.take(), current());
    ASSERT_TRUE(none.ok()) << text;
    EXPECT_FALSE(none->has_value()) << text;
  }

  // A newer version without a package for this platform is an error.
  m = parse_release_manifest(R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})");
  ASSERT_TRUE(m.ok());
  u = select_update(m.take(), current());
  ASSERT_FALSE(u.ok());
  EXPECT_EQ(u.error(), "the release 1.0.0 has no package for linux-x86_64");
}

TEST(ReleaseManifest, RefusesMalformedManifests) {
  struct Case {
    const char* text;
    // A fragment to find in the message, not the whole of it, so the wording around it may change.
    const char* error;
  } cases[] = {
      {"", "the release manifest is not valid JSON"},
      {R"({"version":"1.0.0","version":"2.0.0"})", "duplicate key"},
      {"[]", "the release manifest is sequence, expected a map"},
      {R"({"notes":"x"})", "the release manifest has no `version`"},
      {R"({"version":"v1.0.0"})", "the release manifest's version \"v1.0.0\" is invalid"},
      {R"({"version":1})", "`version` of the release manifest is integer `1`, expected a string"},
      {R"({"version":"1.0.0","notes":5})", "`notes` of the release manifest is integer `5`"},
      {R"({"version":"1.0.0","pub_date":"yesterday"})", "is not an RFC 3339 date-time"},
      {R"({"version":"1.0.0","platforms":[]})", "`platforms` of the release manifest is sequence"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the platform entry `linux-x86_64` has no `signature`"},
      {R"({"version":"1.0.0","url":"u"})", "the release manifest has no `signature`"},
  };
  for (const auto& c : cases) {
    auto m = parse_release_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.text;
    EXPECT_NE(m.error().find(c.error), std::string::npos) << c.text << " -> " << m.error();
  }
}

}  // namespace
}  // namespace tavrin
