// The chat store's commands run on a lane of their own: a shell run sent while a large
// save is under way answers first, and the store's commands keep their order among
// themselves.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "agent/agent_fixture.h"
#include "commands/command_runner.h"
#include "storage/chat_history.h"
#include "storage/chat_history_codec.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

struct Reply {
  std::promise<CommandReply> promise;
  std::future<CommandReply> future = promise.get_future();
  ReplyFn fn() {
    return [this](CommandReply r) { promise.set_value(std::move(r)); };
  }
  bool ready() { return future.wait_for(0s) == std::future_status::ready; }
  OJson value() {
    EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
    CommandReply r = future.get();
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? parse_json_strict(r.value()).value() : OJson();
  }
};

TEST(StoreLane, AShellRunSentDuringALargeSaveAnswersFirst) {
  ScopedEnv shell_env("SHELL", "/bin/bash");
  ScratchHome home;
  TempDir cwd;
  HeadlessAppShell app_shell;
  ManagedState state;
  CommandTable table;
  register_chat_commands(table);
  register_agent_commands(table);
  set_shell_run_limits(short_limits());

  // 300 chats of 100 messages, about 9 MB.
  ChatStore store;
  for (int c = 0; c < 300; ++c) {
    ChatSession chat{"chat-" + std::to_string(c), "t", 1, 1, {}};
    for (int m = 0; m < 100; ++m) chat.messages.push_back({"user", std::string(280, 'a' + m % 26), {}, {}});
    store.sessions.push_back(std::move(chat));
  }
  auto dir = chats_dir();
  ASSERT_TRUE(dir.ok());
  ASSERT_TRUE(save_store(dir.value(), store).ok());
  OJson messages = OJson::array();
  for (const auto& m : store.sessions[0].messages) messages.push_back(to_json(m));
  messages.push_back(OJson{{"role", "user"}, {"text", "one more"}});
  const OJson run_args = {{"command", "echo ran"}, {"cwd", cwd.path().string()}};

  App app{app_shell, state};
  CommandRunner runner(table, app);
  Reply warm;
  ASSERT_TRUE(runner.invoke("shell_session_run", run_args, warm.fn()));  // starts the shell
  EXPECT_EQ(warm.value()["stdout"], "ran");

  Reply save, load, run;
  {
    // The save is held inside its write, as a long write of a large store would hold it.
    std::unique_lock held(state.chat_store.mu);
    ASSERT_TRUE(runner.invoke("save_chat_session", {{"id", "chat-150"}, {"messages", messages}}, save.fn()));
    ASSERT_TRUE(runner.invoke("load_chat_session", {{"id", "chat-150"}}, load.fn()));
    ASSERT_TRUE(runner.invoke("shell_session_run", run_args, run.fn()));
    EXPECT_EQ(run.value()["stdout"], "ran");
    EXPECT_FALSE(save.ready());
    EXPECT_FALSE(load.ready());
  }
  // Among themselves the store's commands keep their order: the load sees the save.
  EXPECT_EQ(save.value()["title"], std::string(48, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(load.value()["messages"].size(), 101u);
  runner.drain();
  shell_session_reset(state.shell_session);
}

}  // namespace
}  // namespace tavrin::testing
