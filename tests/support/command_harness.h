// The one command harness of the test programs: a headless application for calling
// commands the way the page does. It holds a scratch HOME, a headless app shell that records
// every event (or an app shell the test brings), the managed states with the App handle over
// them, and a command table filled by the given registration (every command by default).
// Calls run the body on the calling thread; events may arrive from any thread.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app_shell/headless_app_shell.h"
#include "commands/app.h"
#include "commands/command_table.h"
#include "support/test_paths.h"

namespace tavrin::testing {

struct RecordedEvent {
  std::string name;
  OJson payload;
};

class CommandHarness {
 public:
  using Registration = std::function<void(CommandTable&)>;

  // `app_shell`, when given, stands in for the recording headless app shell and must outlive the
  // harness.
  explicit CommandHarness(const Registration& registration = register_all_commands, AppShell* app_shell = nullptr);
  CommandHarness(const CommandHarness&) = delete;
  CommandHarness& operator=(const CommandHarness&) = delete;

  // The command's answer. A name the table lacks fails the test (and answers "command
  // NAME not found").
  CommandOutcome call(std::string_view name, const OJson& args = OJson::object());
  // The result of a call that must succeed / the error text of one that must fail (the
  // test fails otherwise).
  OJson ok(std::string_view name, const OJson& args = OJson::object());
  std::string error(std::string_view name, const OJson& args = OJson::object());
  // The error payload of a call that must fail with a structured error.
  OJson payload(std::string_view name, const OJson& args = OJson::object());

  // The events named `name` so far, in arrival order.
  std::vector<RecordedEvent> events(const std::string& name);
  // Every event so far, in arrival order.
  std::vector<RecordedEvent> all_events();
  void clear_events();
  // Blocks until an event `name` whose payload has `key` == `value` arrived.
  bool wait_for_event(const std::string& name, const std::string& key, const std::string& value);

  App& app() { return app_; }
  ManagedState& state() { return state_; }
  CommandTable& table() { return table_; }
  ScratchHome& home() { return home_; }
  const ScratchHome& home() const { return home_; }

 private:
  void record(const std::string& name, const OJson& payload);

  ScratchHome home_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  HeadlessAppShell headless_;
  ManagedState state_;
  App app_;
  CommandTable table_;
};

// The error payload in an error text (null when the text is none).
OJson error_payload(const std::string& error_text);

}  // namespace tavrin::testing
