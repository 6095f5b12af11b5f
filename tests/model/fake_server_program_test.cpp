/*
 * Starts the fake model server as a separate program and drives it over HTTP, as a test outside
 * this process would. A small wrapper launches the program, reads its address from the first line
 * of output and stops it when the test ends. The tests then set replies through the control routes
 * and check that each reply is used once, can be delayed, and that requests are recorded.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/json.h"

namespace tavrin {
namespace {

// Runs build/fake-model-server and reads the address it prints.
class FakeServerProgram {
 public:
  FakeServerProgram() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    // The child makes the pipe its standard output before it becomes the server. If the program
    // can't be started it leaves through _exit, so the test process's exit handlers don't run a
    // second time in the copy.
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      const std::string path = std::string(TAVRIN_BINARY_DIR) + "/fake-model-server";
      ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has just closed its own copy of the write end. Without that, fgets would wait
    // forever if the child died before printing, as the pipe would never report its end.
    FILE* f = ::fdopen(out[0], "r");
    char line[256] = {0};
    if (f && std::fgets(line, sizeof line, f)) address_ = line;
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
    if (f) std::fclose(f);
  }
  ~FakeServerProgram() {
    // pid_ is -1 when the pipe or the fork failed, and kill with -1 would signal every process
    // this user may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

TEST(FakeModelServerProgram, PrintsItsAddressAndTakesRepliesOverItsControlRoutes) {
  FakeServerProgram program;
  ASSERT_EQ(program.address().rfind("http://127.0.0.1:", 0), 0u) << program.address();
  httplib::Client client(program.address());

  auto set = client.Post("/__fake/reply", R"({"route":"openai","status":429,"body":{"error":{"message":"slow down"}},"once":true})",
                         "application/json");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 200);

  auto first = client.Post("/v1/chat/completions", R"({"model":"m"})", "application/json");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 429);
  EXPECT_EQ(first->body, R"({"error":{"message":"slow down"}})");
  auto second = client.Post("/v1/chat/completions", R"({"model":"m"})", "application/json");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 200);  // a one-shot reply is used once

  auto seen = client.Get("/__fake/requests");
  ASSERT_TRUE(seen);
  OJson list = OJson::parse(seen->body);
  // Two model requests were sent, and two are listed: calls to the control routes are not
  // recorded.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["path"], "/v1/chat/completions");
  EXPECT_EQ(list[0]["body"], R"({"model":"m"})");
}

TEST(FakeModelServerProgram, SendsADelayedReplyLateAndUnasked) {
  FakeServerProgram program;
  httplib::Client client(program.address());
  ASSERT_TRUE(client.Post("/__fake/reply", R"({"route":"ollama","body":{"message":{"content":"late"}},"delay_ms":400,"once":true})",
                          "application/json"));
  // The clock starts before the request is sent, so the measured time can't be shorter than the
  // server's delay.
  auto start = std::chrono::steady_clock::now();
  auto late = client.Post("/api/chat", R"({"model":"m","messages":[]})", "application/json");
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(late);
  EXPECT_EQ(late->body, R"({"message":{"content":"late"}})");
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  auto next = client.Post("/api/chat", R"({"model":"m","messages":[]})", "application/json");
  ASSERT_TRUE(next);
  EXPECT_NE(next->body, late->body);  // used once: the next request gets the default
}

}  // namespace
}  // namespace tavrin
