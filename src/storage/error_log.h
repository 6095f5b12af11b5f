// The optional error log: one compact JSON line per structured error that the user met,
// appended to "error-log.jsonl" in the application data folder. Nothing reads it back.
// Appending never fails: a folder, file or write that does not work is ignored. Each call
// opens, appends one whole line in a single write and closes the file; safe from any thread.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "storage/storage_clock.h"

namespace tavrin {

struct ErrorLogEntry {
  std::uint64_t ts = 0;
  std::string code;
  std::string message;
  std::optional<std::string> detail;
  std::optional<std::string> source;
};

OJson to_json(const ErrorLogEntry& entry);

// Appends one entry stamped with the clock's time.
void append_error_log(const std::string& code, const std::string& message, const std::optional<std::string>& detail,
                      const std::optional<std::string>& source, const UnixClock& clock);

}  // namespace tavrin
