// A command table with the chat, attachment and error-log commands over a scratch home,
// with a clock the test sets, and helpers to call commands and read their answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/chat_commands.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "shell/headless_shell.h"
#include "support/test_paths.h"

namespace tavrin {

class ChatCommandTest : public ::testing::Test {
 protected:
  ChatCommandTest() {
    register_chat_commands(table_, [this] { return now_; });
  }

  void set_time(std::int64_t unix_seconds) {
    now_ = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
  }

  CommandOutcome call(const std::string& name, const OJson& args = OJson::object()) {
    const CommandSpec* spec = table_.find(name);
    EXPECT_NE(spec, nullptr) << name;
    if (!spec) return Err{std::string("no such command")};
    return run_command(*spec, app_, args);
  }

  // The command's result; fails the test when it failed.
  OJson ok(const std::string& name, const OJson& args = OJson::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : OJson();
  }

  // The error text; fails the test when the command succeeded.
  std::string error(const std::string& name, const OJson& args = OJson::object()) {
    auto r = call(name, args);
    EXPECT_FALSE(r.ok()) << name << " succeeded: " << (r.ok() ? dump_compact(r.value()) : "");
    return r.ok() ? std::string() : r.error();
  }

  // The error payload of a command that fails with a structured error.
  OJson payload(const std::string& name, const OJson& args = OJson::object()) {
    std::string text = error(name, args);
    auto parsed = parse_json_strict(text);
    EXPECT_TRUE(parsed.ok()) << "not a payload: " << text;
    return parsed.ok() ? parsed.value() : OJson();
  }

  fs::path data_dir() const { return home_.data_dir(); }
  fs::path store_file() const { return data_dir() / "chats" / "store.json"; }
  void write_store(const std::string& text) { ASSERT_TRUE(write_file_atomic(store_file(), text).ok()); }
  std::string store_bytes() const { return bytes_of(store_file()); }
  static std::string bytes_of(const fs::path& file) {
    auto r = read_file(file);
    return r.ok() ? r.value() : std::string("<missing>");
  }

  testing::ScratchHome home_;
  HeadlessShell shell_;
  ManagedState state_;
  App app_{shell_, state_};
  CommandTable table_;
  std::chrono::system_clock::time_point now_{std::chrono::seconds(1700000000)};
};

}  // namespace tavrin
