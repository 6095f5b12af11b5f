// fs_search against ripgrep (`rg -i -F`, the same number of threads) on two generated
// trees of 20,000 text files (about 200 MB each): one all ASCII, one where every file
// also holds one line of accented text. The query is rare (a handful of lines in the
// whole tree), so both read everything. Both run warm (each tree is read once before
// timing); each figure is the median of five. Goal: fs_search at most 1.0x ripgrep.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "agent/files/agent_fs.h"
#include "bench/bench_support.h"

namespace fs = std::filesystem;
using namespace tavrin;
using namespace tavrin::bench;

namespace {

constexpr int kDirs = 100;
constexpr int kFilesPerDir = 200;
constexpr std::size_t kFileBytes = 10'000;
constexpr const char* kRare = "Zanzibar Quokka";

void generate(const fs::path& root, bool accented) {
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
        if (accented && content.size() > kFileBytes / 2 && content.size() < kFileBytes / 2 + 100 && line_len == 0)
          content += "na\xC3\xAFve caf\xC3\xA9 r\xC3\xA9sum\xC3\xA9 \xE2\x80\x94 \xC3\x9C" "ber Stra\xC3\x9F" "e\n";
      }
      int n = d * kFilesPerDir + f;
      if (n % 5000 == 1234) content += "\nhere is zanzibar QUOKKA once\n";
      std::ofstream(dir / ("file" + std::to_string(f) + ".txt"), std::ios::binary) << content;
    }
  }
}

double time_rg(const fs::path& root, const char* query, std::size_t threads, const fs::path& out) {
  std::vector<double> runs;
  const std::string jobs = std::to_string(threads);
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
      // Output to a file, not /dev/null, so ripgrep cannot stop at its first match.
      if (!std::freopen(out.c_str(), "w", stdout)) ::_exit(127);
      ::execlp("rg", "rg", "-i", "-F", "-j", jobs.c_str(), "--no-messages", query, root.c_str(),
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      std::fprintf(stderr, "rg failed (is ripgrep installed?)\n");
      std::exit(2);
    }
    runs.push_back(ms_since(t0));
  }
  return median(runs);
}

double time_search(FsGate& gate, const fs::path& root, const char* query, std::size_t& found) {
  return median_ms(5, [&] {
    auto r = fs_search_inner(gate, query, root.string());
    found = r.ok() ? r->matches.size() : 0;
    if (!r.ok()) std::printf("search failed: %s\n", into_invoke_err(r.error()).c_str());
  });
}

}  // namespace

int main() {
  testing::TempDir tmp;
  Report report("fs_search_bench");
  const fs::path base = fs::canonical(tmp.path());
  const std::size_t threads = fs_search_threads();
  PathTokenState tokens;
  AgentSettingsState settings;
  settings.settings.workspace_root = base;
  FsGate gate{tokens, settings, std::nullopt, false};

  for (bool accented : {false, true}) {
    const fs::path root = base / (accented ? "accented" : "ascii");
    auto t0 = Clock::now();
    generate(root, accented);
    report.note(std::string(accented ? "accented" : "ASCII") + " tree: " + std::to_string(kDirs * kFilesPerDir) +
                " files of about " + std::to_string(kFileBytes) + " bytes, generated in " +
                std::to_string(ms_since(t0) / 1000).substr(0, 4) + " s");
    time_rg(root, kRare, threads, base / "rg.out");  // warm the page cache
    std::size_t found = 0;
    const double ours = time_search(gate, root, kRare, found);
    const double rg = time_rg(root, kRare, threads, base / "rg.out");
    report.ratio(std::string("fs_search, rare query, ") + (accented ? "accented" : "ASCII") + " tree (" +
                     std::to_string(found) + " matches)",
                 ours, "rg -i -F -j " + std::to_string(threads), rg, 1.0);
  }
  return report.exit_code();
}
