/*
 * Turns audit events into single JSON lines and appends them to one file in the data folder.
 * log_action and log_shell_run stamp the time and build an AuditEntry, and write_entry resolves
 * the path, serialises and appends. Nothing is cached between calls, so the path is worked out
 * afresh for each entry.
 */
#include "agent/agent_audit.h"

#include <chrono>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace tavrin {
namespace {

constexpr std::size_t kShellDetailChars = 240;

std::uint64_t unix_seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Clamped before the cast, since a negative count would wrap to a huge unsigned number.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace

OJson audit_entry_json(const AuditEntry& entry) {
  OJson line = OJson::object();
  line["ts"] = entry.ts;
  line["kind"] = entry.kind;
  line["detail"] = entry.detail;
  // The test is on the optional, not its value: a flag set to false is still written.
  if (entry.sandboxed) line["sandboxed"] = *entry.sandboxed;
  if (entry.success) line["success"] = *entry.success;
  return line;
}

std::optional<std::string> audit_log_path() {
  auto dir = app_data_dir();
  if (!dir.ok()) return std::nullopt;
  return (dir.value() / kAuditLogFileName).string();
}

void write_entry(const AuditEntry& entry) {
  auto path = audit_log_path();
  if (!path) return;
  // A failed write is dropped on purpose: the log never stands in a caller's way.
  (void)append_line(*path, dump_compact(audit_entry_json(entry)));
}

void log_action(std::string_view kind, std::string_view detail) {
  write_entry(AuditEntry{unix_seconds_now(), std::string(kind), std::string(detail), {}, {}});
}

void log_shell_run(std::string_view command, bool sandboxed, bool success) {
  write_entry(AuditEntry{unix_seconds_now(), "shell_run", truncate_chars(command, kShellDetailChars),
                         sandboxed, success});
}

}  // namespace tavrin
