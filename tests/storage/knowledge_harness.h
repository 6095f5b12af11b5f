// A knowledge-store test bench: a scratch HOME, a headless app and the knowledge command
// group, plus helpers to read and edit the store's files and to hide time stamps.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "commands/command_table.h"
#include "commands/registrations.h"
#include "core/atomic_file.h"
#include "shell/headless_shell.h"
#include "storage/knowledge.h"
#include "support/test_paths.h"

namespace tavrin::testing {

inline std::string slurp(const std::filesystem::path& p) {
  auto r = read_file(p);
  return r ? r.value() : std::string("<missing>");
}

inline void spit(const std::filesystem::path& p, std::string_view bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Sets one environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

struct KnowledgeBench {
  ScratchHome home;
  TempDir outside;  // a folder that is not part of the store
  HeadlessShell shell;
  ManagedState state;
  App app{shell, state};
  CommandTable table;
  std::uint64_t started = unix_now_secs();

  KnowledgeBench() { register_knowledge_commands(table); }

  CommandOutcome call(std::string_view name, const OJson& args = OJson::object()) {
    const CommandSpec* spec = table.find(name);
    if (!spec) return Err{"no command " + std::string(name)};
    return run_command(*spec, app, args);
  }
  // The command's result; fails the test when it errs.
  OJson ok(std::string_view name, const OJson& args = OJson::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : OJson();
  }
  std::string err(std::string_view name, const OJson& args = OJson::object()) {
    auto r = call(name, args);
    EXPECT_FALSE(r.ok()) << name << " succeeded";
    return r.ok() ? std::string() : r.error();
  }

  std::filesystem::path root() const { return home.data_dir() / "knowledge"; }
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
