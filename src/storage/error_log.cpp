/*
 * Turns an error into a JSON object and adds it to the log as a line.
 */
#include "storage/error_log.h"

#include "core/atomic_file.h"
#include "core/paths.h"

namespace tavrin {

OJson to_json(const ErrorLogEntry& e) {
  OJson o = OJson::object();
  o["ts"] = e.ts;
  o["code"] = e.code;
  o["message"] = e.message;
  // An absent detail or source leaves its key out; no null is written.
  if (e.detail) o["detail"] = *e.detail;
  if (e.source) o["source"] = *e.source;
  return o;
}

void append_error_log(const std::string& code, const std::string& message, const std::optional<std::string>& detail,
                      const std::optional<std::string>& source, const UnixClock& clock) {
  // JSON escapes line breaks inside strings, so a message of several lines still takes one.
  std::string line = dump_compact(to_json(ErrorLogEntry{unix_seconds_now(clock), code, message, detail, source}));
  auto dir = app_data_dir();
  if (!dir) return;
  (void)ensure_dir(dir.value());
  (void)append_line(dir.value() / "error-log.jsonl", line);
}

}  // namespace tavrin
