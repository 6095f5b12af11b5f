// The chat store with a year of chats (2,000 chats of 100 messages, about 58 MB), driven
// through the bridge as the interface drives it. Anchor: a plain atomic write of the
// store's bytes (temporary file, fsync, rename), measured in the same run. Goals: a save
// at most 1.5x that write; a listing and a load at most 20 ms; the bridge's peak memory at
// most twice the file's size; the first listing after a start at most 100 ms, beside the
// first listing of the store without its summary (the whole file indexed). Also shows
// that a shell run sent during a save answers first (the store has its own command lane).
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/atomic_file.h"
#include "storage/chat_history.h"
#include "storage/chat_history_codec.h"

using namespace tavrin;
using namespace tavrin::bench;

namespace {

constexpr int kChats = 2000;
constexpr int kMessages = 100;
constexpr int kRuns = 9;

ChatSession make_chat(int c) {
  ChatSession chat{"chat-" + std::to_string(1700000000 + c), "Plan the release notes for week " + std::to_string(c),
                   1700000000ull + c, 1700000000ull + c, {}};
  for (int m = 0; m < kMessages; ++m) {
    StoredChatMessage msg;
    msg.role = m % 2 ? "assistant" : "user";
    msg.text = "Message " + std::to_string(m) +
               ": could you list the files changed since the last tag, group them by folder and "
               "tell me which ones touch the build \xE2\x80\x94 \"quoted\" and\nmulti-line text, emoji "
               "\xF0\x9F\xA6\x99 included.";
    if (m % 10 == 9) {
      msg.command_executed = "git diff --stat v1.2.0..HEAD";
      msg.command_result = StoredCommandResult{true, " src/a.cpp | 12 ++--\n 1 file changed\n", "", 0,
                                               "/home/user/project", "completed", std::nullopt, 84};
    }
    chat.messages.push_back(std::move(msg));
  }
  return chat;
}

}  // namespace

int main() {
  testing::ScratchHome home;
  testing::TempDir scratch;
  Report report("chat_store_bench");

  ChatStore store;
  for (int c = 0; c < kChats; ++c) store.sessions.push_back(make_chat(c));
  store.active_id = store.sessions.back().id;
  const std::string bytes = chat_store_text(store);
  const double file_mb = static_cast<double>(bytes.size()) / 1e6;
  auto chats = chats_dir();
  if (!chats.ok() || !write_file_atomic(chats.value() / "store.json", bytes).ok()) return 2;

  const double plain = median_ms(kRuns, [&] {
    if (!write_file_atomic(scratch.path() / "store.json", bytes).ok()) std::exit(2);
  });
  report.note("store.json: " + std::to_string(kChats) + " chats x " + std::to_string(kMessages) +
              " messages, " + std::to_string(file_mb).substr(0, 5) + " MB");

  const ChatSession& middle = store.sessions[kChats / 2];
  OJson messages = OJson::array();
  for (const auto& m : middle.messages) messages.push_back(to_json(m));
  const OJson save_args = {{"id", middle.id}, {"messages", messages}};
  const OJson load_args = {{"id", middle.id}};

  // The page asks for its model settings before it lists the chats: the bridge has started
  // by the time the listing comes.
  BridgeProcess bridge(home.home());
  bridge.ok("get_env_llm_config");
  auto first = Clock::now();
  bridge.ok("get_chat_store");
  const double cold = ms_since(first);
  const double listing = median_ms(kRuns, [&] { bridge.ok("get_chat_store"); });
  const double load = median_ms(kRuns, [&] { bridge.ok("load_chat_session", load_args); });
  const double save = median_ms(kRuns, [&] { bridge.ok("save_chat_session", save_args); });

  // A shell run sent right behind a save: its answer must not wait for the save's.
  testing::TempDir cwd;
  bridge.ok("shell_session_run", {{"command", "true"}, {"cwd", cwd.path().string()}});  // starts the shell
  std::vector<double> run_ms, save_ms;
  int run_first = 0;
  for (int i = 0; i < 5; ++i) {
    auto t0 = Clock::now();
    int s = bridge.send("save_chat_session", save_args);
    int r = bridge.send("shell_session_run", {{"command", "true"}, {"cwd", cwd.path().string()}});
    bridge.wait_reply(r);
    bridge.wait_reply(s);
    auto since = [&](int id) { return std::chrono::duration<double, std::milli>(bridge.arrived_at(id) - t0).count(); };
    run_ms.push_back(since(r));
    save_ms.push_back(since(s));
    if (run_ms.back() < save_ms.back()) ++run_first;
  }
  const double peak = bridge.peak_rss_mb();

  // A new start finds the summary the first bridge left beside the store.
  BridgeProcess restarted(home.home());
  restarted.ok("get_env_llm_config");
  auto again = Clock::now();
  restarted.ok("get_chat_store");
  const double warm_start = ms_since(again);

  report.ratio("save_chat_session", save, "atomic write of the bytes", plain, 1.5);
  report.at_most("get_chat_store", listing, 20.0);
  report.at_most("get_chat_store, first call after a start", warm_start, 100.0, "ms",
                 "without a summary (whole file indexed) " + std::to_string(int(cold)) + " ms");
  report.at_most("load_chat_session", load, 20.0);
  report.ratio("bridge peak memory", peak, "store.json", file_mb, 2.0, "MB");
  report.note("shell run sent behind a save answered after " + std::to_string(median(run_ms)).substr(0, 5) +
              " ms, the save after " + std::to_string(median(save_ms)).substr(0, 5) + " ms (run first " +
              std::to_string(run_first) + " of 5)");
  return report.exit_code();
}
