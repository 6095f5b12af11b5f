// The IPC command table: named commands with JSON arguments, each answering once with a
// JSON result or an error text (an AgentErrorPayload text or a plain message). Names match
// exactly (byte for byte). Args reads one command's arguments by key, in the order the
// body asks for them; the first refused argument ends the call with a refusal naming the
// key and the command. A table is filled once at start and then only read, so lookups
// are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/result.h"
#include "commands/app.h"

namespace tavrin {

// A body's answer: the result as JSON, or the error text the page receives.
using CommandOutcome = Result<OJson, std::string>;

// Where a command runs: the serial command thread in arrival order, the chat store's own
// serial thread (its commands in arrival order among themselves, beside the other
// lane), the worker pool (model calls and updates), or at once beside the queue
// (interrupting the shell).
enum class Lane { Serial, Store, Async, Immediate };

class Args {
 public:
  Args(const OJson& args, std::string_view command) : args_(args), command_(command) {}

  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;
  Result<std::optional<bool>> opt_bool(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<std::optional<std::uint32_t>> opt_u32(std::string_view key) const;
  Result<std::int32_t> i32(std::string_view key) const;
  Result<std::uint64_t> u64(std::string_view key) const;
  Result<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;

  // A required value decoded by the owner's reader; the reader's error text becomes the
  // refusal's reason.
  template <class T, class Decode>
  Result<T> record(std::string_view key, Decode&& decode) const {
    auto v = TRY(required(key));
    auto r = decode(*v);
    if (!r.ok()) return Err{refusal(key, r.error())};
    return std::move(r).take();
  }

  // The refusal text for `key` with `reason`.
  std::string refusal(std::string_view key, std::string_view reason) const;
  const std::string& command() const { return command_; }

 private:
  Result<const OJson*> required(std::string_view key) const;  // present and not null
  const OJson* find(std::string_view key) const;               // null when absent

  const OJson& args_;
  std::string command_;
};

using CommandBody = std::function<CommandOutcome(App&, const Args&)>;

struct CommandSpec {
  std::string name;
  Lane lane = Lane::Serial;
  CommandBody body;
};

class CommandTable {
 public:
  void add(std::string name, Lane lane, CommandBody body);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;  // in registration order

 private:
  std::vector<CommandSpec> specs_;
  std::map<std::string, std::size_t, std::less<>> index_;
};

// The refusal for a name that is no command.
std::string command_not_found(std::string_view name);

// Runs one command body to completion on the calling thread: looks up nothing, decodes
// nothing itself; the body reads its own arguments. Never throws.
CommandOutcome run_command(const CommandSpec& spec, App& app, const OJson& args);

// Answer helpers for bodies.
inline CommandOutcome json_null() { return OJson(nullptr); }

// Where a body turns a TavrinError into the page's error value (into_invoke_err: its
// payload text, or a plain error's message); a value becomes JSON through `encode`.
template <class T, class Encode>
CommandOutcome with_payload(TResult<T> r, Encode&& encode) {
  if (!r.ok()) return Err{into_invoke_err(std::move(r).error())};
  return OJson(encode(r.value()));
}
inline CommandOutcome with_payload(TResult<void> r) {
  if (!r.ok()) return Err{into_invoke_err(std::move(r).error())};
  return OJson(nullptr);
}
// A plain-text-error result.
template <class T, class Encode>
CommandOutcome with_text(Result<T, std::string> r, Encode&& encode) {
  if (!r.ok()) return Err{std::move(r).error()};
  return OJson(encode(r.value()));
}
inline CommandOutcome with_text(Status r) {
  if (!r.ok()) return Err{std::move(r).error()};
  return OJson(nullptr);
}
// Encoders for with_payload and with_text: a text as a JSON string, a record by its to_json.
inline OJson text_json(const std::string& s) { return OJson(s); }
template <class T>
OJson record_json(const T& r) {
  return to_json(r);
}

// Fills the table with every command that has a body in the tree.
void register_all_commands(CommandTable& table);

}  // namespace tavrin
