// A knowledge-store test bench: the command harness with the knowledge command group, a
// folder outside the store, and helpers to read and edit the store's files and to hide
// time stamps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "commands/registrations.h"
#include "core/atomic_file.h"
#include "storage/knowledge.h"
#include "support/command_harness.h"
#include "support/scoped_env.h"

namespace tavrin::testing {

inline std::string slurp(const std::filesystem::path& p) {
  auto r = read_file(p);
  return r ? r.value() : std::string("<missing>");
}

inline void spit(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

struct KnowledgeBench : CommandHarness {
  TempDir outside;  // a folder that is not part of the store
  std::uint64_t started = unix_now_secs();

  KnowledgeBench() : CommandHarness(register_knowledge_commands) {}

  std::filesystem::path root() const { return home().data_dir() / "knowledge"; }
  std::filesystem::path source(const std::string& name, std::string_view content) {
    auto p = outside.path() / name;
    spit(p, content);
    return p;
  }
  // Every Unix second since the bench started, up to now, written as "T".
  std::string unstamped(std::string text) const {
    for (std::uint64_t t = started; t <= unix_now_secs(); ++t) {
      std::string s = std::to_string(t);
      for (auto at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) text.replace(at, s.size(), "T");
    }
    return text;
  }
  // Appends a hand-made entry to the manifest, as an outside editor would.
  void add_manifest_entry(const KnowledgeFileEntry& e) {
    auto m = load_manifest(root());
    ASSERT_TRUE(m.ok()) << m.error();
    m->files.push_back(e);
    ASSERT_TRUE(save_manifest(root(), m.value()).ok());
  }
};

}  // namespace tavrin::testing
