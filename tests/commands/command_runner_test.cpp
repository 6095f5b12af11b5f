/*
 * Checks in which order a command runner runs its commands and how it hands back replies. The
 * command bodies write to a shared log and block on gates that the test or another command opens,
 * so the order is forced rather than timed. One test holds the serial lane while an async and an
 * immediate command get through, then drains the runner and compares log positions. The other
 * covers a name that is not in the table and a body that returns an error.
 */
#include "commands/command_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "support/command_harness.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// A latch the test opens by hand, so ordering is shown without sleeping on the clock.
struct Gate {
  // Once opened it stays open, so a wait that comes after the release returns at once.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mu);
    // The predicate covers both a release before the wait and a spurious wake-up. After 30 s the
    // wait gives up and returns false, so a broken runner fails the test instead of hanging it.
    return cv.wait_for(lock, 30s, [&] { return open; });
  }
};

// Starts with no commands registered by the setup function, so each test adds its own. The log has
// a mutex because the bodies run on different threads.
struct Fixture : testing::CommandHarness {
  Fixture() : CommandHarness([](CommandTable&) {}) {}
  Gate gate;
  Gate started;
  std::mutex log_mu;
  std::vector<std::string> log;
  void note(std::string s) {
    std::lock_guard lock(log_mu);
    log.push_back(std::move(s));
  }
};

TEST(CommandRunner, SerialInOrderWhileAsyncAndImmediateRunBeside) {
  Fixture f;
  f.table().add("block", Lane::Serial, [&](App&, const Args&) -> CommandOutcome {
    f.note("block start");
    // Released after the note, so once the test has passed started.wait(), "block start" is in the
    // log ahead of "interrupt".
    f.started.release();
    f.gate.wait();
    f.note("block end");
    return json_null();
  });
  f.table().add("after", Lane::Serial, [&](App&, const Args&) -> CommandOutcome {
    f.note("after");
    return json_null();
  });
  f.table().add("model", Lane::Async, [&](App&, const Args&) -> CommandOutcome {
    f.note("async");
    return OJson("reply");
  });
  f.table().add("interrupt", Lane::Immediate, [&](App&, const Args&) -> CommandOutcome {
    f.note("interrupt");
    f.gate.release();
    return json_null();
  });
  {
    // The inner scope ends the runner before the log is read without its mutex.
    CommandRunner runner(f.table(), f.app());
    std::promise<std::string> async_reply;
    ASSERT_TRUE(runner.invoke("block", OJson::object(), [](CommandReply) {}));
    ASSERT_TRUE(runner.invoke("after", OJson::object(), [](CommandReply) {}));
    ASSERT_TRUE(runner.invoke("model", OJson::object(), [&](CommandReply r) { async_reply.set_value(r.value()); }));
    // The async call answers although the serial thread is held.
    auto fut = async_reply.get_future();
    ASSERT_EQ(fut.wait_for(30s), std::future_status::ready);
    // The reply is JSON text, so the string arrives with its quotes.
    EXPECT_EQ(fut.get(), "\"reply\"");
    ASSERT_TRUE(f.started.wait());
    // The interrupt bypasses the queue and frees the blocked command.
    ASSERT_TRUE(runner.invoke("interrupt", OJson::object(), [](CommandReply) {}));
    runner.drain();
  }
  // A passing log can read: block start, async, interrupt, block end, after. "async" may also come
  // first, as nothing orders it against "block start".
  auto pos = [&](const std::string& s) { return std::find(f.log.begin(), f.log.end(), s) - f.log.begin(); };
  EXPECT_LT(pos("block start"), pos("interrupt"));
  EXPECT_LT(pos("interrupt"), pos("block end"));
  EXPECT_LT(pos("block end"), pos("after"));
  EXPECT_LT(pos("async"), pos("block end"));
}

TEST(CommandRunner, UnknownNameIsNotAcceptedAndRepliesCarryErrors) {
  Fixture f;
  f.table().add("fails", Lane::Serial, [](App&, const Args&) -> CommandOutcome { return Err_("plain failure"); });
  CommandRunner runner(f.table(), f.app());
  bool called = false;
  // A refused invoke returns false and must not call back later either, which is why `called` is
  // checked only after the drain.
  EXPECT_FALSE(runner.invoke("missing", OJson::object(), [&](CommandReply) { called = true; }));
  std::promise<CommandReply> p;
  ASSERT_TRUE(runner.invoke("fails", OJson::object(), [&](CommandReply r) { p.set_value(std::move(r)); }));
  auto answered = p.get_future();
  ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
  auto r = answered.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "plain failure");
  runner.drain();
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavrin
