// fs_search's fast matching against a plain reference: each line lower-cased in full and
// searched, line by line, file by file in walk order. Files mix ASCII with accented
// letters, the two characters that lower-case to ASCII letters (U+0130, U+212A), a
// capital sigma, bytes that are no UTF-8 and Windows line ends.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <random>

#include "agent/files/agent_fs.h"
#include "core/text.h"
#include "core/text_case.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

struct Found {
  std::string file;
  std::uint64_t line;
  std::string text;
  bool operator==(const Found&) const = default;
};

std::vector<Found> reference(const std::vector<std::pair<std::string, std::string>>& files, const std::string& query) {
  std::vector<Found> out;
  const std::string q = unicode_lower(query);
  for (const auto& [name, bytes] : files) {
    std::uint64_t n = 0;
    std::string text = utf8_lossy(bytes);
    std::vector<std::string> lines = split_lines(text);
    if (!text.empty() && text.back() == '\n') lines.pop_back();
    for (const auto& l : lines) {
      ++n;
      if (unicode_lower(l).find(q) != std::string::npos && out.size() < kFsSearchMaxMatches)
        out.push_back({name, n, truncate_chars(l, kFsSearchTextChars)});
    }
  }
  return out;
}

TEST(FsSearch, FindsWhatFullLowerCasingFinds) {
  testing::TempDir dir;
  const fs::path root = fs::canonical(dir.path());
  const std::vector<std::string> pieces = {
      "plain words ",  "Kelvin ",     "\xE2\x84\xAA" "elvin ",  "X\xC4\xB0 ",   "xi ",           "\xC3\x89" "cole ",
      "\xC3\xA9" "cole ", "ΟΔΟΣ ",     "οδος ",                 "\xFF\xFE ",    "caf\xC3\xA9\r\n", "\n",
      "NEEDLE ",       "needle\r\n",  "\xC3" "(",               "Stra\xC3\x9F" "e ", "STRASSE ",    "\xCE\xA3\n"};
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, std::string>> files;
  for (int f = 0; f < 40; ++f) {
    std::string bytes;
    int count = 20 + static_cast<int>(rng() % 60);
    for (int i = 0; i < count; ++i) bytes += pieces[rng() % pieces.size()];
    std::string name = "f" + std::to_string(f) + ".txt";
    std::ofstream(root / name, std::ios::binary) << bytes;
    files.push_back({name, bytes});
  }
  // Walk order: the order the folder yields its entries.
  std::vector<std::pair<std::string, std::string>> ordered;
  DIR* d = ::opendir(root.c_str());
  while (dirent* e = ::readdir(d)) {
    for (const auto& f : files)
      if (f.first == e->d_name) ordered.push_back(f);
  }
  ::closedir(d);

  PathTokenState tokens;
  AgentSettingsState settings;
  settings.settings.workspace_root = root;
  FsGate gate{tokens, settings, std::nullopt, false};
  for (std::string q : {"kelvin", "xi", "\xC3\xA9" "cole", "ΟΔΟΣ", "οδος", "needle", "e n", "strasse", "\xCF\x82",
                        "\xEF\xBF\xBD", "caf\xC3\xA9"}) {
    auto r = fs_search_inner(gate, q, std::nullopt);
    ASSERT_TRUE(r.ok()) << into_invoke_err(r.error());
    std::vector<Found> got;
    for (const auto& m : r->matches) got.push_back({fs::path(m.path).filename(), m.line, m.text});
    EXPECT_FALSE(got.empty()) << q;
    EXPECT_EQ(got, reference(ordered, q)) << q;
  }
}

}  // namespace
}  // namespace tavrin
