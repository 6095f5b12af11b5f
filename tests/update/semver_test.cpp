/*
 * Pins how version texts are parsed, ordered and refused, and that the web package names the same
 * version as the build setting.
 */
#include "update/semver.h"

#include <gtest/gtest.h>

#include "config/build_settings.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

TEST(SemVer, PackageVersionParsesWithPreRelease) {
  const SemVer& v = package_version();
  EXPECT_EQ(v.major, 0u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.patch, 0u);
  // Pre-release parts are kept as text, even when they are digits.
  EXPECT_EQ(v.pre, (std::vector<std::string>{"1"}));
  EXPECT_TRUE(v.build.empty());
  EXPECT_EQ(v.to_string(), "0.2.0-1");
}

// The interface's package carries the back end's one version.
TEST(SemVer, TheInterfacePackageHasThePackageVersion) {
  auto text = read_file(testing::source_dir() + "/web/package.json");
  ASSERT_TRUE(text.ok()) << text.error();
  auto package = parse_json_strict(text.value());
  ASSERT_TRUE(package.ok()) << package.error().to_string();
  EXPECT_EQ(package.value().value("version", ""), kPackageVersion)
      << "web/package.json and TAVRIN_PACKAGE_VERSION of CMakeLists.txt name different versions";
}

TEST(SemVer, Precedence) {
  auto v = [](const char* s) { return parse_semver(s).value(); };
  EXPECT_LT(v("0.1.9"), v("0.2.0-1"));
  EXPECT_LT(v("0.2.0-1"), v("0.2.0"));
  // The ordering example of the semver standard, in ascending order.
  const char* chain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",     "1.0.0"};
  // Comparing neighbours gives seven checks for eight versions. beta.2 before beta.11 holds only
  // if digits compare as numbers, since as text "11" sorts before "2".
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i];
  // Build metadata takes no part in precedence, so versions with different texts can compare as 0.
  EXPECT_EQ(compare_semver(v("1.0.0+a"), v("1.0.0+b")), 0);
}

TEST(SemVer, RefusesMalformedText) {
  // Among them are leading zeros, in 01.2.3 and 1.2.3-01, and empty parts after - or +.
  for (const char* bad : {"1.2", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "a.b.c", ""})
    EXPECT_FALSE(parse_semver(bad).ok()) << bad;
}

}  // namespace
}  // namespace tavrin
