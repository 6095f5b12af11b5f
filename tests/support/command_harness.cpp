/*
 * Calls registered commands on an application built around a headless shell and turns their
 * outcomes into test expectations. ok() and error() go through call(), and payload() builds on
 * error(). Events reach record() from the headless shell, and the event queries read the same list
 * under one mutex.
 */
#include "support/command_harness.h"

namespace tavrin::testing {

// The headless shell is built even when the test brings its own, but the App then uses the test's
// shell, so events sent there do not reach record().
CommandHarness::CommandHarness(const Registration& registration, AppShell* app_shell)
    : headless_([this](const std::string& name, const OJson& payload) { record(name, payload); }),
      app_{app_shell ? *app_shell : static_cast<AppShell&>(headless_), state_} {
  registration(table_);
}

CommandOutcome CommandHarness::call(std::string_view name, const OJson& args) {
  const CommandSpec* spec = table_.find(name);
  EXPECT_NE(spec, nullptr) << name << " is not registered in this harness";
  // EXPECT_NE does not end the function, so this check is what keeps a null spec from being
  // dereferenced below.
  if (!spec) return Err{command_not_found(name)};
  return run_command(*spec, app_, args);
}

OJson CommandHarness::ok(std::string_view name, const OJson& args) {
  auto r = call(name, args);
  EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? r.value() : OJson();
}

std::string CommandHarness::error(std::string_view name, const OJson& args) {
  auto r = call(name, args);
  EXPECT_FALSE(r.ok()) << name << " succeeded: " << (r.ok() ? dump_compact(r.value()) : "");
  return r.ok() ? std::string() : r.error();
}

OJson CommandHarness::payload(std::string_view name, const OJson& args) {
  std::string text = error(name, args);
  OJson parsed = error_payload(text);
  EXPECT_TRUE(parsed.is_object()) << "not a payload: " << text;
  return parsed;
}

std::vector<RecordedEvent> CommandHarness::events(const std::string& name) {
  std::lock_guard lk(mu_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_)
    if (e.name == name) out.push_back(e);
  return out;
}

std::vector<RecordedEvent> CommandHarness::all_events() {
  std::lock_guard lk(mu_);
  return events_;
}

void CommandHarness::clear_events() {
  std::lock_guard lk(mu_);
  events_.clear();
}

bool CommandHarness::wait_for_event(const std::string& name, const std::string& key, const std::string& value) {
  std::unique_lock lk(mu_);
  // The condition is tested before sleeping, so an event that arrived earlier counts at once.
  // After 60 seconds without a match the result is false.
  return cv_.wait_for(lk, std::chrono::seconds(60), [&] {
    for (const auto& e : events_)
      if (e.name == name && e.payload.value(key, OJson()) == value) return true;
    return false;
  });
}

void CommandHarness::record(const std::string& name, const OJson& payload) {
  {
    std::lock_guard lk(mu_);
    events_.push_back({name, payload});
  }
  // Wakes every waiter, since each may be waiting for a different event, and does so after
  // unlocking so that they can take the mutex.
  cv_.notify_all();
}

OJson error_payload(const std::string& error_text) {
  auto parsed = parse_json_strict(error_text);
  return parsed.ok() ? parsed.value() : OJson(nullptr);
}

}  // namespace tavrin::testing
