/*
 * Pins the chat store's behaviour from three sides: commands called through the command table, the
 * store's reader compared with the strict JSON reader, and savers killed while they write. The
 * command tests set the clock, seed or read the store file as raw bytes, and take answers through
 * ok(), failure objects through payload() and argument refusals through error(). State passes from
 * call to call through that file, so the order of calls matters: a listing can add a welcome chat
 * or fill in an active id, and it writes the store back. Many expectations compare whole texts, so
 * a change of key order, spacing or wording fails here.
 */
#include "storage/chat_history.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "storage/chat_history_codec.h"
#include "storage/chat_command_fixture.h"
#include "storage/killed_saver.h"

namespace tavrin {
namespace {

// The dash takes three bytes and the llama four in UTF-8, so these 129 characters make 134 bytes.
// That gap lets the preview check tell a cut by characters from a cut by bytes.
const std::string kWelcome =
    "Hey — I'm Tavrin 🦙 I watch your active window and clipboard, run safe shell commands, and help you "
    "automate. What's on your mind?";

// The inner pair of braces makes an object with the single key id, the argument shape shared by
// load, delete and select.
OJson id_arg(const std::string& id) { return OJson{{"id", id}}; }

// Serves both as input to a save and as the expected form of a stored message, which works because
// absent optional fields are left out when a chat is read back.
OJson message(const std::string& role, const std::string& text) { return OJson{{"role", role}, {"text", text}}; }

// The messages are taken by value and moved in, so a caller may pass a temporary or keep its own
// copy. They need not be a list: the argument tests pass other shapes on purpose.
OJson save_args(const std::string& id, OJson messages) {
  return OJson{{"id", id}, {"messages", std::move(messages)}};
}

// Keeps the order of the listing, so comparing the result with a vector checks the sorting as well
// as the set of chats.
std::vector<std::string> summary_ids(const OJson& state) {
  std::vector<std::string> ids;
  for (const auto& s : state["sessions"]) ids.push_back(s["id"].get<std::string>());
  return ids;
}

using ChatStoreCommands = ChatCommandTest;

// With no store on disk, a listing must make one chat, mark it active and save it. Both the answer
// and the saved bytes are pinned, since other tests start from this state.
TEST_F(ChatStoreCommands, FirstListingCreatesTheStoreWithOneWelcomeChat) {
  // Counts bytes, not characters, and so catches a change in the text or in the encoding of the
  // source before the longer comparisons below fail.
  EXPECT_EQ(kWelcome.size(), 134u);
  OJson state = ok("get_chat_store");
  // Compared as text so that the key order counts too. The preview stops after exactly 60
  // characters, which here ends on the comma after "clipboard", and then adds the ellipsis.
  EXPECT_EQ(dump_compact(state),
            R"({"active_id":"chat-1700000000","sessions":[{"id":"chat-1700000000","title":"New chat",)"
            R"("updated_at":1700000000,"preview":"Hey — I'm Tavrin 🦙 I watch your active window and clipboard,…"}]})");
  // The stored form is indented by two spaces and has no line feed after the last brace. It holds
  // created_at and the messages, which the listing leaves out, but no preview.
  EXPECT_EQ(store_bytes(),
            "{\n"
            "  \"version\": 1,\n"
            "  \"active_id\": \"chat-1700000000\",\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"id\": \"chat-1700000000\",\n"
            "      \"title\": \"New chat\",\n"
            "      \"created_at\": 1700000000,\n"
            "      \"updated_at\": 1700000000,\n"
            "      \"messages\": [\n"
            "        {\n"
            "          \"role\": \"assistant\",\n"
            "          \"text\": \"" + kWelcome + "\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");

  // A listing writes the store again: a key the store does not know is gone afterwards,
  // and a version it does not know is kept.
  std::string extra = store_bytes();
  // The 12 is the length of the text "version": 1 with its quotes, so exactly that pair is swapped
  // and the comma after it stays to separate the new key from the next one.
  extra.replace(extra.find("\"version\": 1"), 12, "\"version\": 7, \"pinned\": true");
  write_store(extra);
  set_time(1700000100);
  // The clock has moved on by 100 seconds, yet the answer is the same: listing a chat must not
  // count as updating it, or reading would reorder the chats.
  EXPECT_EQ(ok("get_chat_store"), state);
  EXPECT_EQ(store_bytes().find("pinned"), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // version stays the first key and keeps the value 7.
  EXPECT_EQ(store_bytes().rfind("{\n  \"version\": 7,\n", 0), 0u);
}

// Follows three chats, made at 100, 200 and 300, through their whole life. The steps build on one
// another: the ids come from the clock at creation, and later deletes depend on which chat is
// active by then.
TEST_F(ChatStoreCommands, CreateSaveLoadSelectAndDeleteThroughTheTable) {
  set_time(100);
  std::string a = ok("get_chat_store")["active_id"];
  set_time(200);
  OJson b = ok("create_chat_session");
  EXPECT_EQ(b["id"], "chat-200");
  EXPECT_EQ(b["title"], "New chat");
  EXPECT_EQ(b["messages"], OJson::array({message("assistant", kWelcome)}));
  set_time(300);
  std::string c = ok("create_chat_session")["id"];
  EXPECT_EQ(ok("get_chat_store")["active_id"], c);

  // Saving the oldest chat makes it active and moves it to the top of the listing.
  set_time(400);
  // Leaves out status_code on purpose, to see below how a result without one is read back.
  OJson command_message = {{"role", "assistant"},
                           {"text", "Done."},
                           {"command_executed", "ls"},
                           {"command_result", {{"success", true}, {"stdout", "a\n"}, {"stderr", ""}, {"duration_ms", 7}}}};
  // The title comes from the first user text and the preview from the last message, so the two
  // differ here. The id still says 100 while updated_at becomes 400: a save never renames a chat.
  OJson summary = ok("save_chat_session", save_args(a, {message("user", "List my files"), command_message}));
  EXPECT_EQ(dump_compact(summary), R"({"id":"chat-100","title":"List my files","updated_at":400,"preview":"Done."})");
  OJson state = ok("get_chat_store");
  EXPECT_EQ(state["active_id"], a);
  // Sorted by updated_at: 400 for the saved chat, then 300, then 200. Without the save the first
  // chat would be last.
  EXPECT_EQ(summary_ids(state), (std::vector<std::string>{a, c, "chat-200"}));

  OJson loaded = ok("load_chat_session", id_arg(a));
  // The absent status_code comes back as null in its fixed place before duration_ms, whereas the
  // user message gains no command keys at all.
  EXPECT_EQ(dump_compact(loaded),
            R"({"id":"chat-100","title":"List my files","created_at":100,"updated_at":400,"messages":[)"
            R"({"role":"user","text":"List my files"},{"role":"assistant","text":"Done.","command_executed":"ls",)"
            R"("command_result":{"success":true,"stdout":"a\n","stderr":"","status_code":null,"duration_ms":7}}]})");

  EXPECT_EQ(ok("set_active_chat_session", id_arg("chat-200")), OJson(nullptr));
  EXPECT_EQ(ok("get_chat_store")["active_id"], "chat-200");
  // Selecting the chat that is already active still succeeds.
  EXPECT_EQ(ok("set_active_chat_session", id_arg("chat-200")), OJson(nullptr));

  // Deleting the active chat hands the active mark to the most recently created chat left.
  EXPECT_EQ(ok("delete_chat_session", id_arg("chat-200"))["id"], c);
  // chat-100 has the newest updated_at, 400, and would head the listing, yet chat-300 got the
  // mark. The successor is chosen by creation order, not by the order the user sees.
  EXPECT_EQ(ok("get_chat_store")["active_id"], c);
  // Deleting the active last chat moves it to the one before.
  EXPECT_EQ(ok("delete_chat_session", id_arg(c))["id"], a);
  // Deleting the only chat leaves a new welcome chat, active.
  set_time(500);
  // The answer to a delete is the chat that is active afterwards, so it has to be a usable chat
  // even when none was left. Its id takes the new time, 500.
  OJson fresh = ok("delete_chat_session", id_arg(a));
  EXPECT_EQ(fresh["id"], "chat-500");
  EXPECT_EQ(fresh["messages"], OJson::array({message("assistant", kWelcome)}));
  state = ok("get_chat_store");
  EXPECT_EQ(summary_ids(state), std::vector<std::string>{"chat-500"});
  EXPECT_EQ(state["active_id"], "chat-500");
}

// Making chat-30 marks it active, so chat-20 is selected again before the delete. The answer must
// then be chat-20; a delete that handed the mark on regardless would give chat-30.
TEST_F(ChatStoreCommands, DeletingAnInactiveChatKeepsTheActiveOne) {
  set_time(10);
  ok("get_chat_store");
  set_time(20);
  ok("create_chat_session");
  set_time(30);
  ok("create_chat_session");
  ok("set_active_chat_session", id_arg("chat-20"));
  EXPECT_EQ(ok("delete_chat_session", id_arg("chat-10"))["id"], "chat-20");
  // chat-30 still comes first, so selecting chat-20 at time 30 did not touch its updated_at. Had
  // it done so, the two would tie and the older chat would lead.
  EXPECT_EQ(summary_ids(ok("get_chat_store")), (std::vector<std::string>{"chat-30", "chat-20"}));
}

// Three chats share second 5 and one has second 6. The sort must be stable: the newest goes first,
// and equal times keep the order in which the chats were made.
TEST_F(ChatStoreCommands, ListingSortsNewestFirstAndKeepsCreationOrderOnTies) {
  set_time(5);
  ok("get_chat_store");
  ok("create_chat_session");  // same second: its own id
  ok("create_chat_session");
  set_time(6);
  ok("create_chat_session");
  EXPECT_EQ(summary_ids(ok("get_chat_store")), (std::vector<std::string>{"chat-6", "chat-5", "chat-5-2", "chat-5-3"}));
  set_time(7);
  // A save with no messages still counts as an update. chat-5-2 jumps from 5 to 7 and leads, while
  // chat-5 and chat-5-3 keep their relative order.
  ok("save_chat_session", save_args("chat-5-2", OJson::array()));
  EXPECT_EQ(summary_ids(ok("get_chat_store")), (std::vector<std::string>{"chat-5-2", "chat-6", "chat-5", "chat-5-3"}));
}

// The clock stands still here, so the time alone would give five equal ids. The first chat gets
// the plain id and later ones a suffix that counts up from 2.
TEST_F(ChatStoreCommands, ChatsMadeInOneSecondGetDistinctIds) {
  std::set<std::string> ids{ok("get_chat_store")["active_id"].get<std::string>()};
  for (int i = 0; i < 4; ++i) ids.insert(ok("create_chat_session")["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{"chat-1700000000", "chat-1700000000-2", "chat-1700000000-3",
                                        "chat-1700000000-4", "chat-1700000000-5"}));
  // Each id reaches its own chat.
  ok("save_chat_session", save_args("chat-1700000000-3", {message("user", "third")}));
  // Writing to the third chat must not reach its neighbours. With shared ids, the save or the load
  // would stop at the first match.
  EXPECT_EQ(ok("load_chat_session", id_arg("chat-1700000000-3"))["title"], "third");
  EXPECT_EQ(ok("load_chat_session", id_arg("chat-1700000000-2"))["title"], "New chat");
}

// Times are stored as unsigned 64-bit numbers, so a negative clock value has to be clamped to 0;
// converted as it is, it would wrap to a huge time and sort above all real chats.
TEST_F(ChatStoreCommands, AClockBeforeTheEpochReadsAsZero) {
  set_time(-86400);
  OJson chat = ok("create_chat_session");
  // The id has no suffix although the store was empty before this call, so creating a chat does
  // not first add a separate welcome chat that would have taken chat-0.
  EXPECT_EQ(chat["id"], "chat-0");
  EXPECT_EQ(chat["created_at"], 0);
  EXPECT_EQ(chat["updated_at"], 0);
}

// The text is trimmed first, then cut at its first line break, then limited to 48 characters. The
// order matters: a blank first line is skipped, but blanks before a later line break survive.
TEST_F(ChatStoreCommands, TitleIsTheFirstLineOfTheFirstUserTextCutAt48Characters) {
  const std::string s48(48, 'x');
  // Each é is two bytes in UTF-8, so 49 of them make 98 bytes. The expected title keeps the first
  // 96 bytes, which is 48 whole characters; a cut at 48 bytes would keep only 24.
  const std::string e49 = [] {
    std::string s;
    for (int i = 0; i < 49; ++i) s += "é";
    return s;
  }();
  struct Case {
    const char* name;
    OJson messages;
    std::string title;
  } cases[] = {
      {"first line of the trimmed text",
       {message("assistant", "Hi"), message("user", "   \n  Plan my week\nthen more")}, "Plan my week"},
      {"48 characters stay whole", {message("user", s48)}, s48},
      {"49 characters are cut to 48 and an ellipsis", {message("user", s48 + "y")}, s48 + "…"},
      {"characters, not bytes", {message("user", e49)}, e49.substr(0, 96) + "…"},
      {"blanks at the end of the first line stay", {message("user", "Fix it   \nnow")}, "Fix it   "},
      {"a carriage return before the line feed goes", {message("user", "Windows\r\nline")}, "Windows"},
      {"only blank user texts", {message("user", " \n\t "), message("assistant", "Hello")}, "New chat"},
      {"role must be exactly user", {message("User", "shout"), message("tool", "out")}, "New chat"},
      {"no messages", OJson::array(), "New chat"},
  };
  std::string id = ok("get_chat_store")["active_id"];
  // One chat is saved again for each case, so the title is worked out afresh from the new
  // messages. It can also fall back to "New chat" after an earlier case gave it a real title.
  for (const auto& c : cases) {
    EXPECT_EQ(ok("save_chat_session", save_args(id, c.messages))["title"], c.title) << c.name;
    // Loading reads the title back from the store, which shows that the save kept the derived
    // title and did not just report it.
    EXPECT_EQ(ok("load_chat_session", id_arg(id))["title"], c.title) << c.name;
  }
}

// Looks from the last message backwards for a user or assistant text that is not blank, and takes
// its first line after trimming. In the third case the tool output and the blank answer are passed
// over, and "  Ask\nmore  " gives "Ask".
TEST_F(ChatStoreCommands, PreviewIsTheLastUserOrAssistantLineCutAt60Characters) {
  const std::string s60(60, 'p');
  struct Case {
    const char* name;
    OJson messages;
    std::string preview;
  } cases[] = {
      {"60 characters stay whole", {message("assistant", s60)}, s60},
      {"61 characters are cut", {message("assistant", s60 + "q")}, s60 + "…"},
      {"walks back past other roles and blank texts",
       {message("user", "  Ask\nmore  "), message("assistant", " \n "), message("tool", "raw output")}, "Ask"},
      {"the last qualifying message wins", {message("assistant", "old"), message("user", "new")}, "new"},
      {"nothing qualifies", {message("system", "rules")}, ""},
      {"no messages", OJson::array(), ""},
  };
  std::string id = ok("get_chat_store")["active_id"];
  for (const auto& c : cases) {
    EXPECT_EQ(ok("save_chat_session", save_args(id, c.messages))["preview"], c.preview) << c.name;
    // The store holds one chat, so index 0 is the one just saved. The listing must give the same
    // preview as the save did, though the stored chat has no such field.
    EXPECT_EQ(ok("get_chat_store")["sessions"][0]["preview"], c.preview) << c.name;
  }
}

// The input is a raw string, so its backslashes reach the JSON reader as escapes. It also lacks an
// active_id and mixes unknown, null and absent fields to show what rewriting does to them.
TEST_F(ChatStoreCommands, StoredMessagesKeepTheirFieldsAndEscapes) {
  write_store(R"({"version": 3, "sessions": [{"id": "a", "title": "t", "created_at": 1, "updated_at": 2,
    "pinned": true, "messages": [
      {"role": "user", "text": "say \"hi\" \\ \u0001 \ud83e\udd99", "command_executed": null},
      {"role": "assistant", "text": "ok", "command_executed": "false",
       "command_result": {"success": false, "stdout": "", "stderr": "no", "status_code": -1, "cwd": null,
                          "state": "failed", "message": "exit 1"}},
      {"role": "assistant", "text": "x", "command_result": {"success": true, "stdout": "", "stderr": ""}}]}]})");
  ok("get_chat_store");
  // Unknown keys such as pinned vanish, and so do a null command_executed and a null cwd. An
  // absent status_code is written as null instead. The control character stays escaped, while the
  // surrogate pair d83e dd99 becomes the llama itself in UTF-8. The command text "false" must stay
  // a string.
  EXPECT_EQ(store_bytes(),
            "{\n"
            "  \"version\": 3,\n"
            "  \"active_id\": \"a\",\n"
            "  \"sessions\": [\n"
            "    {\n"
            "      \"id\": \"a\",\n"
            "      \"title\": \"t\",\n"
            "      \"created_at\": 1,\n"
            "      \"updated_at\": 2,\n"
            "      \"messages\": [\n"
            "        {\n"
            "          \"role\": \"user\",\n"
            "          \"text\": \"say \\\"hi\\\" \\\\ \\u0001 🦙\"\n"
            "        },\n"
            "        {\n"
            "          \"role\": \"assistant\",\n"
            "          \"text\": \"ok\",\n"
            "          \"command_executed\": \"false\",\n"
            "          \"command_result\": {\n"
            "            \"success\": false,\n"
            "            \"stdout\": \"\",\n"
            "            \"stderr\": \"no\",\n"
            "            \"status_code\": -1,\n"
            "            \"state\": \"failed\",\n"
            "            \"message\": \"exit 1\"\n"
            "          }\n"
            "        },\n"
            "        {\n"
            "          \"role\": \"assistant\",\n"
            "          \"text\": \"x\",\n"
            "          \"command_result\": {\n"
            "            \"success\": true,\n"
            "            \"stdout\": \"\",\n"
            "            \"stderr\": \"\",\n"
            "            \"status_code\": null\n"
            "          }\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
  // What the file says is what the page gets, with the same keys.
  auto store = parse_chat_store(store_bytes());
  ASSERT_TRUE(store.ok());
  // Ties the command's answer to the codec: the page sees the same object that to_json builds from
  // the parsed file, so the two forms cannot drift apart.
  EXPECT_EQ(ok("load_chat_session", id_arg("a")), to_json(store.value().sessions[0]));
  // An empty message list is written as "[]".
  ok("save_chat_session", save_args("a", OJson::array()));
  // The line feed right after the brackets also shows that messages is the last key of a chat, as
  // a comma would otherwise stand there.
  EXPECT_NE(store_bytes().find("\"messages\": []\n"), std::string::npos);
}

TEST_F(ChatStoreCommands, UnknownIdsFailAndWriteNothing) {
  // On a fresh system a load creates only the empty folder.
  OJson p = payload("load_chat_session", id_arg("chat-1"));
  EXPECT_EQ(dump_compact(p), R"({"code":"internal","message":"Chat session not found: chat-1","retryable":true})");
  EXPECT_TRUE(fs::is_directory(data_dir() / "chats"));
  EXPECT_TRUE(fs::is_empty(data_dir() / "chats"));

  ok("get_chat_store");
  // Taken after the listing, which writes the store itself. From here on, the bytes may not
  // change.
  const std::string before = store_bytes();
  const std::pair<const char*, OJson> calls[] = {
      {"load_chat_session", id_arg("chat-1")},
      {"save_chat_session", save_args("chat-1", {message("user", "x")})},
      {"delete_chat_session", id_arg("chat-1")},
      {"set_active_chat_session", id_arg("chat-1")},
      // Whole-id comparison: a prefix of a stored id is no match.
      {"load_chat_session", id_arg("chat-")},
  };
  // Save, delete and select would write on success, so the bytes are compared after each failed
  // call and not once at the end, where the name would no longer show which command wrote.
  for (const auto& [name, args] : calls) {
    EXPECT_EQ(payload(name, args)["message"], "Chat session not found: " + args["id"].get<std::string>()) << name;
    EXPECT_EQ(store_bytes(), before) << name;
  }
}

// A delete has to answer with the active chat, so without one it refuses, even for a chat that
// exists.
TEST_F(ChatStoreCommands, DeleteRefusesWithoutAnActiveChat) {
  const std::string two_chats = R"({"version":1,"active_id":null,"sessions":[
      {"id":"A","title":"a","created_at":1,"updated_at":1,"messages":[]},
      {"id":"B","title":"b","created_at":2,"updated_at":2,"messages":[]}]})";
  write_store(two_chats);
  OJson p = payload("delete_chat_session", id_arg("B"));
  EXPECT_EQ(dump_compact(p), R"({"code":"internal","message":"No active chat session.","retryable":true})");
  // The seeded text is not laid out the way the store writes itself, so equal bytes mean that it
  // was not even rewritten with the same content.
  EXPECT_EQ(store_bytes(), two_chats);
  // A listing makes the oldest chat active; then the delete goes through.
  EXPECT_EQ(ok("get_chat_store")["active_id"], "A");
  EXPECT_EQ(ok("delete_chat_session", id_arg("B"))["id"], "A");
}

// An active id that matches no chat is treated differently from a null one: a listing fills in
// null but passes "gone" through unchanged, and a delete fails because it has no active chat to
// answer with.
TEST_F(ChatStoreCommands, AnActiveIdThatNamesNoChat) {
  write_store(R"({"version":1,"active_id":"gone","sessions":[
      {"id":"A","title":"a","created_at":1,"updated_at":1,"messages":[]},
      {"id":"B","title":"b","created_at":2,"updated_at":2,"messages":[]}]})");
  EXPECT_EQ(ok("get_chat_store")["active_id"], "gone");
  // The listing above rewrote the store in its own layout, so the snapshot has to come after it.
  const std::string before = store_bytes();
  EXPECT_EQ(payload("delete_chat_session", id_arg("A"))["message"], "Active chat session is missing from store.");
  EXPECT_EQ(store_bytes(), before);
  // Selecting an existing chat is the way out of this state: it replaces the stale id, and the
  // same delete then succeeds.
  ok("set_active_chat_session", id_arg("B"));
  EXPECT_EQ(ok("delete_chat_session", id_arg("A"))["id"], "B");

  // An empty store gets a new chat, which takes over the active mark.
  write_store(R"({"version":1,"active_id":"chat-5","sessions":[]})");
  EXPECT_EQ(ok("get_chat_store")["active_id"], "chat-1700000000");
}

// With withActive set, a listing also carries the full active chat under the key active, which
// spares the caller a separate load.
TEST_F(ChatStoreCommands, AListingAskedWithTheActiveChatBringsItWhole) {
  struct Case {
    const char* store;
    OJson args;
    const char* active;  // the chat the answer brings, or nullptr for none
  };
  // In the first case A was updated last and heads the listing while B is active, so taking the
  // top entry would be wrong. In the second the null active_id is filled in before the chat is
  // looked up. In the last the id matches no chat, so the key is left out, not set to null.
  const Case cases[] = {
      {R"({"version":1,"active_id":"B","sessions":[
          {"id":"A","title":"a","created_at":1,"updated_at":3,"messages":[{"role":"user","text":"first"}]},
          {"id":"B","title":"b","created_at":2,"updated_at":2,"messages":[{"role":"user","text":"second"}]}]})",
       {{"withActive", true}}, "B"},
      {R"({"version":1,"active_id":null,"sessions":[
          {"id":"A","title":"a","created_at":1,"updated_at":1,"messages":[]}]})",
       {{"withActive", true}}, "A"},
      {R"({"version":1,"active_id":"B","sessions":[
          {"id":"B","title":"b","created_at":2,"updated_at":2,"messages":[]}]})",
       OJson::object(), nullptr},
      {R"({"version":1,"active_id":"B","sessions":[
          {"id":"B","title":"b","created_at":2,"updated_at":2,"messages":[]}]})",
       {{"withActive", false}}, nullptr},
      {R"({"version":1,"active_id":"gone","sessions":[
          {"id":"A","title":"a","created_at":1,"updated_at":1,"messages":[]}]})",
       {{"withActive", true}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.store);
    write_store(c.store);
    OJson state = ok("get_chat_store", c.args);
    // Asked second, so it reads the store that the first listing wrote back. Any difference
    // between the two answers can then come only from the argument.
    OJson plain = ok("get_chat_store");
    ASSERT_FALSE(plain.contains("active"));
    if (!c.active) {
      EXPECT_FALSE(state.contains("active"));
      EXPECT_EQ(state, plain);
      continue;
    }
    EXPECT_EQ(state["active_id"], c.active);
    // The embedded chat must equal what a load of the same id gives, messages included.
    EXPECT_EQ(state["active"], ok("load_chat_session", id_arg(c.active)));
    // Once the extra key is taken out, nothing else may differ from the plain listing.
    state.erase("active");
    EXPECT_EQ(state, plain);
  }
}

// Damage must be reported, never repaired: a command that carried on with an empty store would
// overwrite chats that might still be recovered by hand.
TEST_F(ChatStoreCommands, ACorruptedStoreFailsEveryCommandWithItsPlaceAndIsLeftAlone) {
  struct Case {
    const char* text;
    const char* detail;
  } cases[] = {
      {"{\"version\": 1, \"sessions\": [", "EOF while parsing a list at line 1 column 28"},
      {"{\"version\": 1,\n \"sessions\": []} x", "trailing characters at line 2 column 18"},
      {"{\"version\": 1, \"version\": 1, \"sessions\": []}", "duplicate key `version` at line 1 column 24"},
      {"{\"version\": 1,\n  \"sessions\": [\n    {\"id\": \"a\", \"title\": \"t\", \"created_at\": -1}]}",
       "invalid value: integer `-1`, expected u64 at line 3 column 46"},
      {"{\"version\": 1.5, \"sessions\": []}", "invalid type: floating point `1.5`, expected u32 at line 1 column 15"},
      {"{\"version\": 4294967296, \"sessions\": []}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
      {"{\"version\": 1, \"sessions\": [{\"id\": \"a\", \"title\": \"t\", \"created_at\": 1, \"updated_at\": 1,\n"
       "  \"messages\": [{\"role\": \"user\"}]}]}",
       "missing field `text` at line 2 column 31"},
      {"{\"version\": 1, \"sessions\": [{\"id\": \"a\", \"title\": \"t\", \"created_at\": 1, \"updated_at\": \"2\",\n"
       "  \"messages\": []}]}",
       "invalid type: string \"2\", expected u64 at line 1 column 88"},
      {"{\"version\": 1, \"sessions\": [{\"id\": \"a\", \"title\": \"t\", \"created_at\": 1, \"updated_at\": 1,\n"
       "  \"messages\": [{\"role\": \"u\", \"text\": \"\", \"command_result\": {\"success\": true, \"stdout\": \"\",\n"
       "  \"stderr\": \"\", \"status_code\": 2147483648}}]}]}",
       "invalid value: integer `2147483648`, expected i32 at line 3 column 41"},
      {"{\"version\": 1, \"sessions\": [{\"id\": \"a\", \"title\": \"t\", \"created_at\": 1, \"updated_at\": 1, "
       "\"messages\": [], \"x\": {\"k\": 1, \"k\": 2}}]}",
       "duplicate key `k` at line 1 column 121"},
      {"{\"sessions\": []}", "missing field `version` at line 1 column 16"},
      {"[]", "invalid type: sequence, expected struct ChatStore at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  const char* commands[] = {"get_chat_store", "load_chat_session", "create_chat_session", "save_chat_session",
                            "delete_chat_session", "set_active_chat_session"};
  for (const auto& c : cases) {
    write_store(c.text);
    for (const char* name : commands) {
      // All commands get the same well-formed id and messages, so a failure can only come from the
      // store and not from the arguments.
      OJson p = payload(name, save_args("a", OJson::array()));
      EXPECT_EQ(p["code"], "fs") << c.text;
      EXPECT_EQ(p["message"], "Chat store file is corrupted.") << name << ": " << c.text;
      EXPECT_EQ(p["detail"], c.detail) << name << ": " << c.text;
      // Checked after each command, because one that wrote would hide the damage from those that
      // follow.
      EXPECT_EQ(store_bytes(), c.text) << name;
    }
  }
}

// Content that is not text, or not a file, gets another message than text that does not parse. The
// byte ff cannot occur in UTF-8, and it spoils the file even inside a key the store would ignore.
TEST_F(ChatStoreCommands, AStoreThatCannotBeReadIsReportedAsSuch) {
  write_store("{\"version\": 1, \"sessions\": [], \"x\": \"\xff\"}");
  OJson p = payload("get_chat_store");
  EXPECT_EQ(p["message"], "Could not read chat store.");
  EXPECT_EQ(p["detail"], "stream did not contain valid UTF-8");

  // The file has to go first, because a folder cannot be created under a name that a file still
  // holds.
  fs::remove(store_file());
  fs::create_directory(store_file());
  p = payload("create_chat_session");
  EXPECT_EQ(p["code"], "fs");
  EXPECT_EQ(p["message"], "Could not read chat store.");
  EXPECT_EQ(p["detail"], "Is a directory");
}

// A store that cannot be read is renamed aside, never removed, and a new one saves in its
// place; a second damaged store in the same second gets a name of its own; a store that
// reads well stays where it is.
TEST_F(ChatStoreCommands, ADamagedStoreIsSetAsideAndANewStoreSaves) {
  // Ends in the middle of an id, as a file cut off part way through a write would.
  const std::string cut = "{\n  \"version\": 1,\n  \"active_id\": \"a\",\n  \"sessions\": [\n    {\n      \"id\": \"a";
  const fs::path chats = data_dir() / "chats";
  write_store(cut);
  ASSERT_EQ(payload("get_chat_store")["message"], "Chat store file is corrupted.");
  set_time(1700000000);  // 2023-11-14 22:13:20 UTC
  // The new name is built from the clock in UTC, so 1700000000 gives 20231114-221320. The answer
  // carries the full path, which tells the user where the old chats went.
  OJson kept = ok("set_aside_chat_store");
  const fs::path first = chats / "store.json.damaged-20231114-221320";
  EXPECT_EQ(kept, (OJson{{"keptAs", first.string()}}));
  EXPECT_EQ(bytes_of(first), cut);
  EXPECT_FALSE(fs::exists(store_file()));

  // With the damaged file out of the way, the listing finds no store and starts a new one; the
  // save that follows proves that the store is usable again.
  std::string id = ok("get_chat_store")["active_id"];
  ok("save_chat_session", save_args(id, OJson::array({message("user", "written after the damage")})));
  EXPECT_NE(store_bytes().find("written after the damage"), std::string::npos);
  EXPECT_EQ(ok("load_chat_session", id_arg(id))["messages"][0]["text"], "written after the damage");

  write_store("{\"version\": 1, \"sessions\": [], \"x\": \"\xff\"}");  // not UTF-8
  // The clock has not moved, so the time stamp gives the same name again. The suffix keeps this
  // rename from replacing the first kept file.
  EXPECT_EQ(ok("set_aside_chat_store")["keptAs"], first.string() + "-2");
  fs::create_directory(store_file());  // a folder where the file belongs
  EXPECT_EQ(ok("set_aside_chat_store")["keptAs"], first.string() + "-3");
  EXPECT_TRUE(fs::is_directory(first.string() + "-3"));
  // Checked again after two more renames: the earliest damaged store still has its own bytes.
  EXPECT_EQ(bytes_of(first), cut);

  ok("get_chat_store");
  const std::string healthy = store_bytes();
  // The store now reads well, so setting it aside is refused. Otherwise one stray call would make
  // all chats disappear from the listing.
  OJson refused = payload("set_aside_chat_store");
  EXPECT_EQ(refused["code"], "fs");
  EXPECT_EQ(refused["message"], "The chat store is not damaged; it was left as it is.");
  EXPECT_EQ(store_bytes(), healthy);
  std::size_t files = 0;  // the listing's summary beside the store is not counted
  for (const auto& e : fs::directory_iterator(chats))
    if (e.path().filename() != "store.summary.json") ++files;
  EXPECT_EQ(files, 4u);  // the new store and the three kept
}

// The messages are checked as a whole before anything is saved, so one bad entry after a good one
// refuses the entire list. The reasons name the type that was found and the one expected, without
// the line and column that faults in the store file carry.
TEST_F(ChatStoreCommands, ABadMessagesArgumentIsRefusedBeforeTheStoreIsTouched) {
  std::string id = ok("get_chat_store")["active_id"];
  const std::string before = store_bytes();
  struct Case {
    OJson messages;
    const char* reason;
  } cases[] = {
      {OJson::array({message("user", "fine"), 5}), "invalid type: integer `5`, expected struct StoredChatMessage"},
      {OJson{{"role", "user"}}, "invalid type: map, expected a sequence"},
      {OJson::array({{{"role", "user"}}}), "missing field `text`"},
      {OJson::array({{{"role", "user"}, {"text", "x"}, {"command_result", {{"success", "yes"}}}}}),
       "invalid type: string \"yes\", expected a boolean"},
      {OJson::array({{{"role", "user"},
                      {"text", "x"},
                      {"command_result", {{"success", true}, {"stdout", ""}, {"stderr", ""}, {"duration_ms", 1.5}}}}}),
       "invalid type: floating point `1.5`, expected u64"},
      {OJson::array({{{"role", "user"},
                      {"text", "x"},
                      {"command_result", {{"success", true}, {"stdout", ""}, {"stderr", ""}, {"duration_ms", -3}}}}}),
       "invalid value: integer `-3`, expected u64"},
  };
  for (const auto& c : cases) {
    // Compared with a plain string: refused arguments do not come back as the object with code and
    // message that failing commands give.
    EXPECT_EQ(error("save_chat_session", save_args(id, c.messages)),
              std::string("invalid args `messages` for command `save_chat_session`: ") + c.reason);
    EXPECT_EQ(store_bytes(), before);
  }
  EXPECT_EQ(error("save_chat_session", OJson{{"id", id}}),
            "invalid args `messages` for command `save_chat_session`: command save_chat_session missing required key "
            "messages");
  EXPECT_EQ(error("load_chat_session", OJson{{"id", nullptr}}),
            "invalid args `id` for command `load_chat_session`: invalid type: null, expected a string");
  // Null optional fields read as absent; unknown keys are dropped.
  OJson summary = ok("save_chat_session", save_args(id, {{{"role", "user"},
                                                          {"text", "x"},
                                                          {"command_executed", nullptr},
                                                          {"command_result", nullptr},
                                                          {"attachments", {1, 2}}}}));
  EXPECT_EQ(summary["title"], "x");
  // Equality with a bare message shows that the null fields and the attachments list were not
  // stored.
  EXPECT_EQ(ok("load_chat_session", id_arg(id))["messages"], OJson::array({message("user", "x")}));
}

// The store's own reader places syntax faults exactly where the strict reader does, both
// at the top and inside a value it skips.
TEST(ChatStoreReader, SyntaxFaultsReadAsTheStrictReaderReportsThem) {
  // Covers cut-off words, numbers, strings and escapes, misplaced commas, lone surrogates, a
  // number too large for a double, repeated keys and a deep run of open brackets.
  const std::string bad[] = {
      "tru",  "nul",    "-",        "1.",           "1e+",       "01",          "[1,]",         "[1 2]",
      "{\"a\" 1}", "{\"a\":1,}", "{1:2}", "{\"a\":1 \"b\":2}", "\"open", "\"a\nb\"", "\"\\x\"",
      "\"\\u12g4\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "1e999", "{\"k\":1,\"k\":2}",
      "@", std::string(600, '['),
  };
  for (const auto& b : bad) {
    for (const std::string& text : {b, "{\"version\": 1,\n \"x\": " + b + ", \"sessions\": []}"}) {
      auto strict = parse_json_strict(text);
      // Guards the comparison: an entry that the strict reader accepted would have no error to
      // compare with.
      ASSERT_FALSE(strict.ok()) << text;
      auto ours = parse_chat_store(text);
      ASSERT_FALSE(ours.ok()) << text;
      // The expected text comes from the other reader, not from a literal. For "[1,]" this means
      // the syntax fault is reported, although a list is also the wrong type for a store.
      EXPECT_EQ(ours.error().what, strict.error().to_string()) << text;
    }
  }
}

// A store of a chat with `count` messages; `round` varies the texts and so the size.
ChatStore crash_store(int round, std::size_t count) {
  // The round is stored as updated_at, so a store that is read back tells which round wrote it.
  ChatSession chat{"chat-1", "t", 1, static_cast<std::uint64_t>(round), {}};
  for (std::size_t i = 0; i < count; ++i) {
    // Lengths run from 4000 to 4400 in steps of 50 and the letter follows the round. Round 0
    // starts with 4000 times a, round 1 with 4050 times b, so leftovers of one round inside
    // another show up.
    chat.messages.push_back(StoredChatMessage{"user", std::string(4000 + (round + i) % 9 * 50, 'a' + round % 26), {}, {}});
  }
  return ChatStore{1, "chat-1", {std::move(chat)}};
}

// Whether the store is one that crash_store wrote.
bool is_whole_crash_store(const ChatStore& store, std::size_t count) {
  // The counts are checked first: sessions[0] may only be read once there is a session, and a
  // wrong number of messages needs no rebuild.
  if (store.sessions.size() != 1 || store.sessions[0].messages.size() != count) return false;
  auto round = static_cast<int>(store.sessions[0].updated_at);
  // Builds the same round again and compares the full texts, so a store mixed from two rounds
  // fails even if it parses. This works only while crash_store gives the same result for the same
  // arguments.
  return chat_store_text(store) == chat_store_text(crash_store(round, count));
}

// Processes killed at random points of a loop of saves always leave a whole store behind.
TEST(ChatStoreCrash, AKilledSaverLeavesAStoreThatLoads) {
  testing::ScratchHome home;
  auto dir = chats_dir();
  ASSERT_TRUE(dir.ok());
  constexpr std::size_t kMessages = 400;  // about 1.7 MB, so a write takes a while
  // Puts a whole store in place beforehand, so a process killed before its first save is done
  // still leaves one to load.
  ASSERT_TRUE(save_store(dir.value(), crash_store(0, kMessages)).ok());
  // Seeded anew on each run, so different moments of a write get hit over time; a failure may
  // therefore not come back on the next run.
  std::mt19937 random{std::random_device{}()};

  for (int attempt = 0; attempt < 8; ++attempt) {
    // A fatal check inside the helper returns only from the helper. The macro stops this test too,
    // so it does not go on to judge a store after a failed attempt.
    ASSERT_NO_FATAL_FAILURE(testing::kill_a_saver_midway(
        [&](int round) { return save_store(dir.value(), crash_store(round, kMessages)).ok(); }, random));

    auto store = load_store(dir.value());
    ASSERT_TRUE(store.ok()) << "attempt " << attempt << ": " << store.error().message << " "
                            << store.error().detail.value_or("");
    // Loading alone is not enough, as a shortened list could still parse. Which round survives is
    // left open, since the kill may land before or after a save takes effect.
    EXPECT_TRUE(is_whole_crash_store(store.value(), kMessages)) << "attempt " << attempt;
  }
}

}  // namespace
}  // namespace tavrin
