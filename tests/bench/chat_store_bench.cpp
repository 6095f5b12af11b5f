// Save and load of a chat store with 200 chats of 100 messages each. The interface saves
// the active chat 600 ms after it stops changing, and every save reads and writes the
// whole store, so each must stay well under that: the goal is 50 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "storage/chat_history.h"
#include "support/test_paths.h"

using namespace tavrin;

namespace {

constexpr int kChats = 200;
constexpr int kMessages = 100;
constexpr int kRuns = 7;
constexpr double kGoalMs = 50.0;

ChatStore big_store() {
  ChatStore store;
  for (int c = 0; c < kChats; ++c) {
    ChatSession chat{"chat-" + std::to_string(1700000000 + c), "Plan the release notes for week " + std::to_string(c),
                     1700000000ull + c, 1700000000ull + c, {}};
    for (int m = 0; m < kMessages; ++m) {
      StoredChatMessage msg;
      msg.role = m % 2 ? "assistant" : "user";
      msg.text = "Message " + std::to_string(m) +
                 ": could you list the files changed since the last tag, group them by folder and "
                 "tell me which ones touch the build — \"quoted\" and\nmulti-line text, emoji 🦙 included.";
      if (m % 10 == 9) {
        msg.command_executed = "git diff --stat v1.2.0..HEAD";
        msg.command_result = StoredCommandResult{true, " src/a.cpp | 12 ++--\n 1 file changed\n", "", 0,
                                                 "/home/user/project", "completed", std::nullopt, 84};
      }
      chat.messages.push_back(std::move(msg));
    }
    store.sessions.push_back(std::move(chat));
  }
  store.active_id = store.sessions.back().id;
  return store;
}

template <class F>
double median_ms(F&& f) {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

bool report(const char* what, double ms) {
  std::printf("%-5s %d chats x %d messages: %7.2f ms (goal <= %.0f ms, ratio %.2f)\n", what, kChats, kMessages, ms,
              kGoalMs, ms / kGoalMs);
  return ms <= kGoalMs;
}

}  // namespace

int main() {
  tavrin::testing::TempDir dir;
  ChatStore store = big_store();
  bool ok = true;
  double save = median_ms([&] {
    if (!save_store(dir.path(), store).ok()) ok = false;
  });
  std::error_code ec;
  std::printf("store.json: %.1f MB\n", static_cast<double>(fs::file_size(dir.path() / "store.json", ec)) / 1e6);
  double load = median_ms([&] {
    auto r = load_store(dir.path());
    if (!r.ok() || r.value().sessions.size() != kChats) ok = false;
  });
  if (!ok) {
    std::printf("the store did not save or load\n");
    return 1;
  }
  bool met = report("save", save);
  met = report("load", load) && met;

  // What one autosave costs as a whole: read, change one chat, write.
  tavrin::testing::ScratchHome home;
  auto chats = chats_dir();
  if (!chats.ok() || !save_store(chats.value(), store).ok()) return 1;
  const auto& last = store.sessions.back();
  double command = median_ms([&] {
    if (!save_chat_session(last.id, last.messages, system_unix_clock()).ok()) ok = false;
  });
  std::printf("save_chat_session on that store (read, change, write): %.2f ms\n", command);
  return met && ok ? 0 : 1;
}
