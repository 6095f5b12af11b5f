/*
 * Checks `append_error_log`, which adds one JSON line per call to a file in the data folder. The
 * fixture's clock supplies `ts`, and the tests compare raw bytes, so key order, spacing and
 * left-out keys count. A failed write still answers null, while wrong arguments give an error and
 * write nothing.
 */
#include "storage/error_log.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "storage/chat_command_fixture.h"

namespace tavrin {
namespace {

class ErrorLogCommand : public ChatCommandTest {
 protected:
  fs::path log_file() const { return data_dir() / "error-log.jsonl"; }
  std::string log_bytes() const { return bytes_of(log_file()); }
};

TEST_F(ErrorLogCommand, AppendsOneCompactLinePerCallInCallOrder) {
  // The folder doesn't exist yet, so the first call has to create it.
  ASSERT_FALSE(fs::exists(data_dir()));
  EXPECT_EQ(ok("append_error_log", {{"code", "fs"}, {"message", "Write failed"}, {"detail", nullptr}}), OJson(nullptr));
  EXPECT_EQ(log_bytes(), "{\"ts\":1700000000,\"code\":\"fs\",\"message\":\"Write failed\"}\n");

  set_time(1700000009);
  // The line break in the message is written as an escape, which keeps the entry on one line; the
  // undeclared `extra` is dropped.
  ok("append_error_log", {{"code", "llm"},
                          {"message", "line one\nsaid \"no\""},
                          {"detail", "HTTP 503"},
                          {"source", "chat"},
                          {"extra", 1}});
  EXPECT_EQ(log_bytes(),
            "{\"ts\":1700000000,\"code\":\"fs\",\"message\":\"Write failed\"}\n"
            "{\"ts\":1700000009,\"code\":\"llm\",\"message\":\"line one\\nsaid \\\"no\\\"\",\"detail\":\"HTTP 503\","
            "\"source\":\"chat\"}\n");

  // A time before 1970 is written as 0. An empty message keeps its key, unlike the null `detail`
  // above.
  set_time(-5);
  ok("append_error_log", {{"code", "x"}, {"message", ""}, {"source", "settings"}});
  // Entries hold no nested objects, so the last `{` is where the last line starts.
  EXPECT_EQ(log_bytes().substr(log_bytes().rfind('{')), "{\"ts\":0,\"code\":\"x\",\"message\":\"\",\"source\":\"settings\"}\n");
}

TEST_F(ErrorLogCommand, FailuresAreSwallowed) {
  // The log path is a folder: nothing can be written, and the call still answers null.
  fs::create_directories(log_file());
  EXPECT_EQ(ok("append_error_log", {{"code", "fs"}, {"message", "m"}}), OJson(nullptr));
  EXPECT_TRUE(fs::is_directory(log_file()));
  fs::remove(log_file());

  // No application data folder can be found.
  const char* home = std::getenv("HOME");
  // Copied before `unsetenv`, after which the pointer from `getenv` may no longer be valid.
  std::string saved = home ? home : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(ok("append_error_log", {{"code", "fs"}, {"message", "m"}}), OJson(nullptr));
  ::setenv("HOME", saved.c_str(), 1);
  EXPECT_FALSE(fs::exists(log_file()));
}

TEST_F(ErrorLogCommand, ArgumentsAreCheckedBeforeAnythingIsWritten) {
  EXPECT_EQ(error("append_error_log", {{"message", "m"}}),
            "invalid args `code` for command `append_error_log`: command append_error_log missing required key code");
  EXPECT_EQ(error("append_error_log", {{"code", "fs"}, {"message", 3}}),
            "invalid args `message` for command `append_error_log`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(error("append_error_log", {{"code", "fs"}, {"message", "m"}, {"detail", false}}),
            "invalid args `detail` for command `append_error_log`: invalid type: boolean `false`, expected a string");
  EXPECT_FALSE(fs::exists(log_file()));
}

}  // namespace
}  // namespace tavrin
