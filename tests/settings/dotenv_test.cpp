/*
 * Checks .env parsing on in-memory text and then loading from folders into the process
 * environment. The parse tests compare the ordered name and value pairs and the optional error
 * that `parse_dotenv` returns. The load tests write small folder trees under a temporary
 * directory, call `load_dotenv_files_from` with a build folder and a current folder, and read the
 * outcome back through `getenv`. Those variables are process-wide state, so the fixture unsets
 * them before each load test.
 */
#include "settings/dotenv.h"

#include <gtest/gtest.h>

#include <fstream>

#include "settings/env_config.h"
#include "settings/settings_fixture.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(DotenvParse, ReadsTheLineForms) {
  // An unquoted value loses its trailing blanks, and `#` starts a comment only after a blank: `A=x
  // # note` gives `x`, while `B=x#not-a-note` and `C=#kept` keep the sign. Single quotes keep `$`
  // and backslashes as written; double quotes resolve `\t`, `\"` and `\$` and may span lines. A
  // leading byte order mark and the CR of a CRLF ending are dropped.
  struct Case {
    const char* text;
    Entries entries;
  } cases[] = {
      {"A=1\nB = two words \n", {{"A", "1"}, {"B", "two words"}}},
      {"# comment\n\n  export KEY=v\n", {{"KEY", "v"}}},
      {"A=x # note\nB=x#not-a-note\nC=#kept\n", {{"A", "x"}, {"B", "x#not-a-note"}, {"C", "#kept"}}},
      {"A='lit $HOME \\n'\nB=\"tab\\there \\\"q\\\" \\$X\"\n", {{"A", "lit $HOME \\n"}, {"B", "tab\there \"q\" $X"}}},
      {"A=\"line1\nline2\" # after\nB=3", {{"A", "line1\nline2"}, {"B", "3"}}},
      {"\xEF\xBB\xBF" "A=1\r\nB=\r\n", {{"A", "1"}, {"B", ""}}},
      {"my.var_2=ok\n", {{"my.var_2", "ok"}}},
  };
  for (const auto& c : cases) {
    auto r = parse_dotenv(c.text);
    EXPECT_FALSE(r.error.has_value()) << c.text << " -> " << r.error.value_or("");
    EXPECT_EQ(r.entries, c.entries) << c.text;
  }
}

TEST(DotenvParse, StopsAtTheFirstBadLineKeepingEarlierOnes) {
  struct Case {
    const char* text;
    Entries kept;
    const char* error;
  } cases[] = {
      {"A=1\nnot a line\nB=2\n", {{"A", "1"}}, "line 2: expected `=` after not"},
      {"A=1\n=2\n", {{"A", "1"}}, "line 2: expected a variable name"},
      {"A=1\nB=\"open\nC=3\n", {{"A", "1"}}, "line 2: a double quote is not closed"},
      {"A='x' y\n", {}, "line 1: unexpected text after the closing quote of A"},
      {"A=1\nB-C=2\n", {{"A", "1"}}, "line 2: expected `=` after B"},
  };
  for (const auto& c : cases) {
    auto r = parse_dotenv(c.text);
    EXPECT_EQ(r.entries, c.kept) << c.text;
    EXPECT_EQ(r.error.value_or("(none)"), c.error) << c.text;
  }
}

// Loading into the real environment: names unique to this test, cleared around it.
class DotenvLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto n : {"TVR_DOT_A", "TVR_DOT_B", "TVR_DOT_C", "TVR_DOT_D", "TVR_DOT_SET"}) env.unset(n);
  }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // loader reads it.
    std::ofstream(p) << text;
  }
  static std::string get(const char* name) {
    const char* v = std::getenv(name);
    // The marker keeps an unset variable apart from one set to the empty string.
    return v ? v : "(unset)";
  }
  testing::ScopedEnv env;
  testing::TempDir tmp;
};

TEST_F(DotenvLoadTest, BuildFolderFirstThenNearestFolderUpwardNeverOverriding) {
  auto build = tmp.path() / "build-dir";
  auto project = tmp.path() / "project";
  auto cwd = project / "sub" / "deeper";
  std::filesystem::create_directories(cwd);
  write(build / ".env", "TVR_DOT_A=from-build\nTVR_DOT_SET=from-build\n");
  write(project / ".env", "TVR_DOT_A=from-project\nTVR_DOT_B=from-project\nTVR_DOT_SET=from-project\n");
  write(tmp.path() / ".env", "TVR_DOT_C=from-farther\n");
  // Set but empty, while both files below the temporary root offer a value for it.
  env.set("TVR_DOT_SET", "");

  load_dotenv_files_from(build, cwd);
  EXPECT_EQ(get("TVR_DOT_A"), "from-build");
  EXPECT_EQ(get("TVR_DOT_B"), "from-project") << "a parent of the current folder is searched";
  EXPECT_EQ(get("TVR_DOT_C"), "(unset)") << "only the nearest file is loaded";
  EXPECT_EQ(get("TVR_DOT_SET"), "") << "a variable already set keeps its value, even empty";
}

TEST_F(DotenvLoadTest, ABadLineStopsOnlyItsOwnFile) {
  auto build = tmp.path() / "b";
  auto cwd = tmp.path() / "c";
  // The entry before the bad line still reaches the environment; the one after it does not.
  write(build / ".env", "TVR_DOT_A=1\nthis is wrong\nTVR_DOT_B=never\n");
  write(cwd / ".env", "TVR_DOT_C=3\n");
  load_dotenv_files_from(build, cwd);
  EXPECT_EQ(get("TVR_DOT_A"), "1");
  EXPECT_EQ(get("TVR_DOT_B"), "(unset)");
  EXPECT_EQ(get("TVR_DOT_C"), "3");
}

TEST_F(DotenvLoadTest, MissingFoldersAndAFolderNamedEnvAreIgnored) {
  auto cwd = tmp.path() / "c";
  std::filesystem::create_directories(cwd / ".env");
  write(tmp.path() / ".env", "TVR_DOT_D=parent\n");
  load_dotenv_files_from(tmp.path() / "no-such-folder", cwd);
  EXPECT_EQ(get("TVR_DOT_D"), "parent") << "a folder named .env is not a file; the search goes on upward";
  // Nothing is checked afterwards: the call only has to return when there is no build folder and
  // the current folder does not exist.
  load_dotenv_files_from(std::nullopt, tmp.path() / "gone");
}

}  // namespace
}  // namespace tavrin
