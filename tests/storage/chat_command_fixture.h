// The command harness with the chat, attachment and error-log commands, on a clock the
// test sets, and helpers to read and write the chat store's file.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "commands/chat_commands.h"
#include "core/atomic_file.h"
#include "core/json.h"
#include "support/command_harness.h"

namespace tavrin {

class ChatCommandTest : public ::testing::Test, public testing::CommandHarness {
 protected:
  ChatCommandTest()
      : CommandHarness([this](CommandTable& table) { register_chat_commands(table, [this] { return now_; }); }) {}

  void set_time(std::int64_t unix_seconds) {
    now_ = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
  }

  fs::path data_dir() const { return home().data_dir(); }
  fs::path store_file() const { return data_dir() / "chats" / "store.json"; }
  void write_store(const std::string& text) { ASSERT_TRUE(write_file_atomic(store_file(), text).ok()); }
  std::string store_bytes() const { return bytes_of(store_file()); }
  static std::string bytes_of(const fs::path& file) {
    auto r = read_file(file);
    return r.ok() ? r.value() : std::string("<missing>");
  }

  std::chrono::system_clock::time_point now_{std::chrono::seconds(1700000000)};
};

}  // namespace tavrin
