// The chat store through its index: the file it writes is always what the whole-store
// writer writes for the same store, an unchanged store is not written again, a file
// changed by another program is read again, and a killed save leaves a whole store.
#include "storage/chat_store_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "storage/chat_command_fixture.h"
#include "storage/chat_history_codec.h"
#include "storage/killed_saver.h"

namespace tavrin {
namespace {

using ChatStoreIndexing = ChatCommandTest;

OJson message(const std::string& role, const std::string& text) { return OJson{{"role", role}, {"text", text}}; }

// The result is taken unchecked, so the messages passed in must be ones the decoder accepts.
std::vector<StoredChatMessage> records(const OJson& messages) {
  return decode_stored_messages(messages).value();
}

// The pointer leads into `s.sessions`, so adding or erasing a chat makes it stale; the tests look
// the chat up anew for each edit. An unknown id gives null, which the callers don't check.
ChatSession* model_chat(ChatStore& s, const std::string& id) {
  for (auto& c : s.sessions)
    if (c.id == id) return &c;
  return nullptr;
}

// Two signs of a write: a file put in the old one's place has another inode, and a write into the
// same file moves its time.
struct Stamp {
  ino_t ino;
  std::int64_t mtime;
};
Stamp stamp(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Whole seconds and nanoseconds become one number, so 2 s and 5 ns give 2000000005; the `ll`
  // keeps the product in 64 bits.
  return {st.st_ino, st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec};
}

TEST_F(ChatStoreIndexing, EveryChangeWritesWhatTheWholeStoreWriterWrites) {
  // A store in another layout, with escapes the writer spells otherwise and keys it drops:
  // every chat of it is written anew, in the writer's form, at the first change.
  write_store(R"({"sessions":[{"id":"a","title":"\u0041","created_at":1,"updated_at":1,"x":1,"messages":[]},
    {"id":"b","title":"b\/2","created_at":2,"updated_at":2,"messages":[{"role":"user","text":"hi",
     "command_result":{"success":true,"stdout":"","stderr":"","pinned":[1]}}]},
    {"id":"c","title":"c","created_at":3,"updated_at":3,"messages":[]}],"version":2,"active_id":"c"})");
  // Read once, before the first command. From here on the model is changed by hand beside each
  // command and never read back, so a difference in the file can't slip into the expected value.
  ChatStore model = parse_chat_store(store_bytes()).value();
  // Comparing the bytes covers the file; loading each chat by id also covers the places the index
  // holds for them after the change.
  auto check = [&](const char* step) {
    EXPECT_EQ(store_bytes(), chat_store_text(model)) << step;
    for (const auto& c : model.sessions) EXPECT_EQ(ok("load_chat_session", {{"id", c.id}}), to_json(c)) << step;
  };

  set_time(10);
  OJson saved = OJson::array({message("user", "Plan \"it\"\nnow"), message("assistant", "ok \xF0\x9F\xA6\x99")});
  ok("save_chat_session", {{"id", "b"}, {"messages", saved}});
  model_chat(model, "b")->messages = records(saved);
  // The title is the first line of the user's text: the quotes stay, and `now` after the line
  // break is left out.
  model_chat(model, "b")->title = "Plan \"it\"";
  model_chat(model, "b")->updated_at = 10;
  model.active_id = "b";
  check("save");

  set_time(20);
  ok("create_chat_session");
  model.sessions.push_back(new_chat_session(model, [] { return std::chrono::system_clock::time_point(std::chrono::seconds(20)); }));
  model.active_id = "chat-20";
  check("create");

  ok("set_active_chat_session", {{"id", "a"}});
  model.active_id = "a";
  check("select");

  ok("delete_chat_session", {{"id", "a"}});
  // The deleted chat was the active one, so another takes over: chat-20, updated at 20 against 10
  // for b and 3 for c.
  model.sessions.erase(model.sessions.begin());
  model.active_id = "chat-20";
  check("delete");

  set_time(30);
  ok("save_chat_session", {{"id", "c"}, {"messages", OJson::array()}});
  // The chats are now b, c, chat-20, so the rewritten one has a kept neighbour on both sides.
  // Saving no messages also sets the title back to `New chat`.
  model_chat(model, "c")->messages.clear();
  model_chat(model, "c")->title = "New chat";
  model_chat(model, "c")->updated_at = 30;
  model.active_id = "c";
  check("save of the middle chat");
}

TEST_F(ChatStoreIndexing, AStoreThatWouldBeWrittenUnchangedIsNotWritten) {
  ok("get_chat_store");
  ok("create_chat_session");
  const Stamp before = stamp(store_file());
  // Gives the clock time to move on, so that a needless write would show in the file's time.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ok("get_chat_store");
  ok("set_active_chat_session", {{"id", "chat-1700000000-2"}});  // already the active chat
  ok("load_chat_session", {{"id", "chat-1700000000"}});
  Stamp after = stamp(store_file());
  EXPECT_EQ(after.ino, before.ino);
  EXPECT_EQ(after.mtime, before.mtime);

  ok("set_active_chat_session", {{"id", "chat-1700000000"}});
  EXPECT_NE(stamp(store_file()).ino, before.ino);
  EXPECT_NE(store_bytes().find("\"active_id\": \"chat-1700000000\","), std::string::npos);
}

TEST_F(ChatStoreIndexing, AFileChangedByAnotherProgramIsReadAgain) {
  // Puts the app's own store in the index first; the files written by hand below must then
  // displace it.
  ok("get_chat_store");
  const std::string one = R"({"version":1,"active_id":"x","sessions":[{"id":"x","title":"one","created_at":1,"updated_at":1,"messages":[]}]})";
  write_store(one);
  EXPECT_EQ(ok("load_chat_session", {{"id", "x"}})["title"], "one");
  // The same size, another title: still told apart.
  std::string two = one;
  two.replace(two.find("one"), 3, "two");
  write_store(two);
  EXPECT_EQ(ok("get_chat_store")["sessions"][0]["title"], "two");
  write_store("{broken");
  EXPECT_EQ(payload("load_chat_session", {{"id", "x"}})["message"], "Chat store file is corrupted.");
  // A store that can't be parsed is reported and left as it was, not replaced by a new one.
  EXPECT_EQ(store_bytes(), "{broken");
  fs::remove(store_file());
  EXPECT_EQ(payload("load_chat_session", {{"id", "x"}})["message"], "Chat session not found: x");
  EXPECT_EQ(ok("get_chat_store")["sessions"].size(), 1u);
}

// Saves through the index killed at random points always leave a whole store behind.
TEST(ChatStoreIndexCrash, AKilledSaveLeavesAStoreThatLoads) {
  testing::ScratchHome home;
  auto dir = chats_dir();
  ASSERT_TRUE(dir.ok());
  ChatStore store;
  // 40 chats of 100 messages with 400 letters come to about 1.6 MB, which makes a save long enough
  // for a kill to land inside it.
  for (int c = 0; c < 40; ++c) {
    ChatSession chat{"chat-" + std::to_string(c), "t", 1, 1, {}};
    for (int m = 0; m < 100; ++m) chat.messages.push_back({"user", std::string(400, 'a'), {}, {}});
    store.sessions.push_back(std::move(chat));
  }
  ASSERT_TRUE(save_store(dir.value(), store).ok());
  // The content tells which round wrote it: round 1 gives 51 messages of 301 letters. As 7 and 11
  // share no factor, the pattern repeats only after 77 rounds, so round 78 equals round 1.
  auto messages_of = [](int round) {
    return std::vector<StoredChatMessage>(50 + round % 7, StoredChatMessage{"user", std::string(300 + round % 11, 'b'), {}, {}});
  };
  auto clock = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(5)); };
  std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 6; ++attempt) {
    // A fresh index in each saver, as in an app started anew.
    ChatStoreCache cache;
    // The saver runs in a forked child, so its changes to the cache never reach this process. The
    // macro is needed because a failed ASSERT in the helper leaves only the helper.
    ASSERT_NO_FATAL_FAILURE(testing::kill_a_saver_midway(
        [&](int round) { return save_chat_session(cache, "chat-20", messages_of(round), clock).ok(); }, random));

    auto loaded = load_store(dir.value());
    ASSERT_TRUE(loaded.ok()) << "attempt " << attempt << ": " << loaded.error().message;
    ASSERT_EQ(loaded.value().sessions.size(), 40u);
    auto json_of = [](const std::vector<StoredChatMessage>& list) {
      OJson a = OJson::array();
      for (const auto& m : list) a.push_back(to_json(m));
      return a;
    };
    const OJson saved = json_of(loaded.value().sessions[20].messages);
    // Chat 20 must hold its first messages or exactly those of one round; a mix of two rounds
    // matches none of the 77 candidates.
    bool whole = saved == json_of(store.sessions[20].messages);
    for (int round = 1; round <= 7 * 11 && !whole; ++round) whole = saved == json_of(messages_of(round));
    EXPECT_TRUE(whole) << "attempt " << attempt;
    EXPECT_EQ(chat_store_text(loaded.value()), read_file(store_file_path(dir.value())).value());
  }
}

}  // namespace
}  // namespace tavrin
