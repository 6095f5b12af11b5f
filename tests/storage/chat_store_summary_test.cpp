// The summary kept beside the chat store: a start that finds it lists, loads and changes
// the store exactly as a start that indexes the whole file, and a summary that is stale,
// damaged or lying about the file's extent is never used (the store is indexed again and
// the summary written anew).
#include "storage/chat_store_summary.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "storage/chat_command_fixture.h"
#include "storage/chat_history_codec.h"

namespace tavrin {
namespace {

class ChatStoreSummary : public ChatCommandTest {
 protected:
  // What a new start of the app has: no index in memory.
  void restart() {
    ChatStoreCache& c = app().state.chat_store;
    std::lock_guard lock(c.mu);
    c.file.clear();
    c.fd = Fd();
    c.stamp = {};
    c.index = ChatStoreIndex{};
  }
  fs::path summary_file() const { return store_summary_path(data_dir() / "chats"); }
  FileStamp store_stamp() const {
    struct stat st {};
    ::stat(store_file().c_str(), &st);
    auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    return FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
  }
  bool summary_describes_store() const {
    return parse_store_summary(bytes_of(summary_file()), store_stamp()).has_value();
  }
};

// Three chats in a layout of another writer (compact, a key the store drops), one of them
// with a command result, so the first change rewrites some chats and copies others.
const char* kForeignStore =
    R"({"version":3,"active_id":"b","sessions":[{"id":"a","title":"Alpha","created_at":1,"updated_at":30,"messages":[{"role":"user","text":"first \u00e9"}]},)"
    R"({"id":"b","title":"Beta","created_at":2,"updated_at":10,"pinned":true,"messages":[{"role":"assistant","text":"ok","command_executed":"ls","command_result":{"success":true,"stdout":"x","stderr":"","status_code":0}}]},)"
    R"({"id":"c","title":"Gamma","created_at":3,"updated_at":30,"messages":[]}]})";

TEST_F(ChatStoreSummary, AStartWithTheSummaryListsLoadsAndChangesAsAFullIndexDoes) {
  write_store(kForeignStore);
  const OJson listed = ok("get_chat_store");  // indexes the whole file
  ASSERT_TRUE(summary_describes_store());
  const OJson loaded = ok("load_chat_session", {{"id", "b"}});

  restart();
  EXPECT_EQ(ok("get_chat_store"), listed);
  EXPECT_EQ(ok("load_chat_session", {{"id", "b"}}), loaded);

  // That listing came from the summary, not from the file: a title changed in it shows.
  std::string summary = bytes_of(summary_file());
  summary.replace(summary.find("\"Alpha\""), 7, "\"Alpho\"");
  ASSERT_TRUE(write_file_atomic(summary_file(), summary).ok());
  restart();
  EXPECT_EQ(ok("get_chat_store")["sessions"][0]["title"], "Alpho");
  ASSERT_TRUE(write_file_atomic(summary_file(), "").ok());
  restart();
  EXPECT_EQ(ok("get_chat_store"), listed);

  // A change after a start from the summary writes what the whole-store writer writes.
  restart();
  set_time(50);
  ok("save_chat_session", {{"id", "c"}, {"messages", OJson::array({OJson{{"role", "user"}, {"text", "hello"}}})}});
  ChatStore model = parse_chat_store(kForeignStore).value();
  model.sessions[2].messages = {StoredChatMessage{"user", "hello", std::nullopt, std::nullopt}};
  model.sessions[2].title = "hello";
  model.sessions[2].updated_at = 50;
  model.active_id = "c";
  EXPECT_EQ(store_bytes(), chat_store_text(model));
  EXPECT_TRUE(summary_describes_store());

  restart();
  const OJson after = ok("get_chat_store");
  EXPECT_EQ(after["active_id"], "c");
  std::vector<std::string> order;
  for (const auto& s : after["sessions"]) order.push_back(s["id"]);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(after["sessions"][0]["preview"], "hello");
}

TEST_F(ChatStoreSummary, AStaleOrDamagedSummaryIsNotUsedAndIsWrittenAnew) {
  write_store(kForeignStore);
  ok("get_chat_store");
  const std::string good = bytes_of(summary_file());

  // The store replaced by another program while the app was not running.
  const std::string other = R"({"version":1,"active_id":"z","sessions":[{"id":"z","title":"Zed","created_at":5,"updated_at":5,"messages":[]}]})";
  write_store(other);
  restart();
  OJson listed = ok("get_chat_store");
  ASSERT_EQ(listed["sessions"].size(), 1u);
  EXPECT_EQ(listed["sessions"][0]["title"], "Zed");
  EXPECT_TRUE(summary_describes_store());

  struct Case {
    const char* name;
    std::string summary;
  };
  const std::string now = bytes_of(summary_file());
  const std::string now_head = now.substr(0, now.find("\"sessions\""));
  const std::vector<Case> cases = {
      {"not JSON", "{\"form\":1,"},
      {"empty", ""},
      {"another form", "{\"form\":2" + now.substr(now.find(','))},
      {"a chat past the file's end", now_head + R"("sessions":[["z","Zed",5,5,"",0,100000,true,true]]})"},
      {"a chat of the wrong shape", now_head + R"("sessions":[["z","Zed",5,5,""]]})"},
      {"a title that is no text", now_head + R"("sessions":[["z",7,5,5,"",1,2,true,true]]})"},
      {"the summary of the store before", good},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_file_atomic(summary_file(), c.summary).ok());
    restart();
    EXPECT_EQ(ok("get_chat_store"), listed) << c.name;
    EXPECT_EQ(ok("load_chat_session", {{"id", "z"}})["title"], "Zed") << c.name;
    EXPECT_TRUE(summary_describes_store()) << c.name;
  }
}

TEST_F(ChatStoreSummary, ADamagedStoreStillFailsWhateverTheSummarySays) {
  write_store(kForeignStore);
  ok("get_chat_store");
  const std::string summary = bytes_of(summary_file());
  write_store("{\"version\":1,\"sessions\":[");
  restart();
  EXPECT_EQ(payload("get_chat_store")["message"], "Chat store file is corrupted.");
  EXPECT_EQ(store_bytes(), "{\"version\":1,\"sessions\":[");
  EXPECT_EQ(bytes_of(summary_file()), summary);
}

}  // namespace
}  // namespace tavrin
