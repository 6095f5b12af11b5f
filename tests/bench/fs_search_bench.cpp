// fs_search against `grep -rIiF` on a generated tree of 20,000 text files (about 200 MB),
// for a rare query (a handful of lines in the whole tree, so both read everything) and a
// common one (on most lines; the search stops at its 80-match limit, grep goes on).
// Both run warm (the tree is read once before timing); each figure is the median of five.
// Goal: fs_search takes at most 1.0x the time of grep.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "agent/files/agent_fs.h"
#include "support/test_paths.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

constexpr int kDirs = 100;
constexpr int kFilesPerDir = 200;
constexpr std::size_t kFileBytes = 10'000;
constexpr const char* kRare = "Zanzibar Quokka";
constexpr const char* kCommon = "the";

void generate(const fs::path& root) {
  static const char* words[] = {"the", "system", "runs", "commands", "inside", "a", "workspace", "folder", "and",
                                "reads", "files", "with", "care", "while", "Agent", "Tools", "search", "text",
                                "lines", "of", "code", "value", "return", "struct", "error", "path"};
  std::mt19937 rng(42);
  std::string content;
  for (int d = 0; d < kDirs; ++d) {
    fs::path dir = root / ("pkg" + std::to_string(d / 10)) / ("mod" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < kFilesPerDir; ++f) {
      content.clear();
      std::size_t line_len = 0;
      while (content.size() < kFileBytes) {
        const char* w = words[rng() % std::size(words)];
        content += w;
        line_len += std::strlen(w) + 1;
        if (line_len > 60 + rng() % 40) {
          content += '\n';
          line_len = 0;
        } else {
          content += ' ';
        }
      }
      int n = d * kFilesPerDir + f;
      if (n % 5000 == 1234) content += "\nhere is zanzibar QUOKKA once\n";
      std::ofstream(dir / ("file" + std::to_string(f) + ".txt"), std::ios::binary) << content;
    }
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double time_grep(const fs::path& root, const char* query, const char* locale) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("LC_ALL", locale, 1);
      std::freopen("/dev/null", "w", stdout);
      ::execlp("grep", "grep", "-rIiF", query, root.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    runs.push_back(seconds_since(t0));
  }
  return median(runs);
}

double time_search(FsGate& gate, const char* query, std::size_t& found) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = fs_search_inner(gate, query, std::nullopt);
    runs.push_back(seconds_since(t0));
    found = r.ok() ? r->matches.size() : 0;
    if (!r.ok()) std::printf("search failed: %s\n", r.error().c_str());
  }
  return median(runs);
}

}  // namespace

int main() {
  tavrin::testing::TempDir tmp;
  fs::path root = fs::canonical(tmp.path()) / "tree";
  auto t0 = std::chrono::steady_clock::now();
  generate(root);
  std::printf("tree: %d files of about %zu bytes, generated in %.1f s\n", kDirs * kFilesPerDir, kFileBytes,
              seconds_since(t0));

  PathTokenState tokens;
  AgentSettingsState settings;
  settings.settings.workspace_root = root;
  FsGate gate{tokens, settings, std::nullopt, false};
  std::fflush(stdout);  // the timed children must not repeat buffered output
  time_grep(root, kRare, "C.UTF-8");  // warm the page cache

  bool ok = true;
  for (const char* q : {kRare, kCommon}) {
    std::size_t found = 0;
    double ours = time_search(gate, q, found);
    double grep_utf8 = time_grep(root, q, "C.UTF-8");
    double grep_c = time_grep(root, q, "C");
    double ratio = ours / grep_utf8;
    ok = ok && ratio <= 1.0;
    std::printf("query %-18s fs_search %7.1f ms (%zu matches)  grep %7.1f ms (C.UTF-8), %7.1f ms (C)  "
                "ratio %.2fx / %.2fx  goal <= 1.0x: %s\n",
                ("\"" + std::string(q) + "\"").c_str(), ours * 1e3, found, grep_utf8 * 1e3, grep_c * 1e3, ratio,
                ours / grep_c, ratio <= 1.0 ? "met" : "MISSED");
  }
  return ok ? 0 : 1;
}
