// The audit log: an append-only JSON Lines record ("agent-audit.jsonl" in the data folder)
// of every tool call, every shell run that produced a result, every file the agent wrote,
// and any entry sent through append_agent_audit. Writing never fails from the caller's
// point of view: a missing data folder or a failed write drops the entry silently.
// Each entry is its own open-append-close, so concurrent writers never interleave a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace tavrin {

struct AuditEntry {
  std::uint64_t ts = 0;  // seconds since 1970-01-01 UTC; 0 for a clock before it
  std::string kind;
  std::string detail;
  std::optional<bool> sandboxed;  // shell runs only
  std::optional<bool> success;    // shell runs only
};

// The entry as its compact line object: ts, kind, detail, then the optional keys present.
OJson audit_entry_json(const AuditEntry& entry);

// Appends one line to the data folder's audit file; every failure is ignored.
void write_entry(const AuditEntry& entry);
// An entry of `kind` with `detail`, stamped now.
void log_action(std::string_view kind, std::string_view detail);
// A "shell_run" entry: the first 240 characters of the command, with both flags.
void log_shell_run(std::string_view command, bool sandboxed, bool success);

// The audit file's path (data folder / "agent-audit.jsonl"), when the data folder resolves.
std::optional<std::string> audit_log_path();

}  // namespace tavrin
