/*
 * Checks a chat message's way from JSON to the list a model API receives: reading it in, reporting
 * faults, trimming and reshaping it by role, and writing the replies. Error wording, key order and
 * spacing are compared as exact text, so a change in any of these shows up here. Small helpers
 * build messages and print the resulting list on one line to keep the table rows short. The last
 * test holds the agent tool definitions against a stored file.
 */
#include "model/chat_messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/agent_tools.h"
#include "support/test_paths.h"

namespace tavrin {
namespace {

OJson parse(const std::string& text) { return OJson::parse(text); }

std::string api_dump(const std::optional<std::string>& ctx, std::vector<ChatMessage> messages) {
  return dump_compact(Json(build_api_messages(ctx, std::move(messages))));
}

// The defaults leave the id and the calls unset, which is not the same as empty: a tool message
// without an id is dropped, while one with the id "" is kept.
ChatMessage msg(std::string role, std::string content, std::optional<std::string> id = {},
                std::optional<std::vector<AgentToolCall>> calls = {}) {
  return ChatMessage{std::move(role), std::move(content), std::move(id), std::move(calls)};
}

TEST(ChatMessageReader, ReadsObjectsAndArraysAndIgnoresUnknownKeys) {
  // The two calls use both accepted forms, the first with named keys, the second a bare array read
  // by position as id, name, arguments. A null toolCallId must read as absent.
  auto m = read_chat_message(parse(
      R"({"role":"assistant","content":"","extra":1,"toolCallId":null,
          "toolCalls":[{"id":"c1","name":"fs_read","arguments":"{\"path\":\"a\"}"},["c2","shell_run","{}"]]})"));
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->role, "assistant");
  EXPECT_FALSE(m->tool_call_id.has_value());
  ASSERT_TRUE(m->tool_calls.has_value());
  ASSERT_EQ(m->tool_calls->size(), 2u);
  // The arguments stay a string of JSON text: one layer of escaping comes off, and the content is
  // not parsed.
  EXPECT_EQ((*m->tool_calls)[0].arguments, "{\"path\":\"a\"}");
  EXPECT_EQ((*m->tool_calls)[1].name, "shell_run");

  // Three of the four positions are enough, and the calls left off at the end read as absent. The
  // fault table below refuses one element as too short and five as too long.
  auto short_form = read_chat_message(parse(R"(["tool","result","call-1"])"));
  ASSERT_TRUE(short_form.ok()) << short_form.error();
  EXPECT_EQ(short_form->tool_call_id, "call-1");
  EXPECT_FALSE(short_form->tool_calls.has_value());
}

TEST(ChatMessageReader, DescribesFaultsAsTheCommandTableReportsThem) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"content":"x"})", "missing field `role`"},
      {R"({"role":"user"})", "missing field `content`"},
      {R"({"role":5,"content":"x"})", "invalid type: integer `5`, expected a string"},
      {R"({"role":"user","content":null})", "invalid type: null, expected a string"},
      {R"({"role":"user","content":"x","toolCallId":7})", "invalid type: integer `7`, expected a string"},
      {R"({"role":"user","content":"x","toolCalls":{}})", "invalid type: map, expected a sequence"},
      {R"("hello")", "invalid type: string \"hello\", expected struct ChatMessage"},
      {R"(["user"])", "invalid length 1, expected struct ChatMessage with 4 elements"},
      {R"(["user","x",null,null,1])", "invalid length 5, expected fewer elements in array"},
      {R"({"role":"user","content":"x","toolCalls":[{"id":"a","name":"b"}]})", "missing field `arguments`"},
      {R"({"role":"user","content":"x","toolCalls":[["a","b"]]})",
       "invalid length 2, expected struct AgentToolCall with 3 elements"},
      {R"({"role":"user","content":"x","toolCalls":[true]})",
       "invalid type: boolean `true`, expected struct AgentToolCall"},
      {R"({"role":"user","content":"x","toolCalls":[{"id":"a","name":"b","arguments":{}}]})",
       "invalid type: map, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = read_chat_message(parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
  // A single object is refused for not being a sequence, before its missing `content` could be
  // reported.
  auto list = read_chat_messages(parse(R"({"role":"user"})"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "invalid type: map, expected a sequence");
}

TEST(ChatRecords, WriteInDeclaredOrder) {
  // Absent content is written as null, not left out, and the next check wants an empty call list
  // written as []. Outer spaces in the text survive here, unlike in build_api_messages.
  EXPECT_EQ(dump_compact(chat_turn_response_json({std::nullopt, {{"", "fs_list", "{}"}}})),
            R"({"content":null,"toolCalls":[{"id":"","name":"fs_list","arguments":"{}"}]})");
  EXPECT_EQ(dump_compact(chat_turn_response_json({"  hi ", {}})), R"({"content":"  hi ","toolCalls":[]})");
  EXPECT_EQ(dump_compact(chat_completion_response_json("x")), R"({"content":"x"})");
}

TEST(BuildApiMessages, SystemContextComesFirstTrimmed) {
  EXPECT_EQ(api_dump(std::nullopt, {}), "[]");
  EXPECT_EQ(api_dump(" \n\t", {}), "[]");
  EXPECT_EQ(api_dump("  You help.\n", {msg("user", "hi")}),
            R"([{"content":"You help.","role":"system"},{"content":"hi","role":"user"}])");
}

TEST(BuildApiMessages, ShapesAndDropsMessagesByRoleAndContent) {
  // The id has outer spaces, the name is empty and the arguments are not JSON. The expected rows
  // show all three unchanged, so shaping trims message text and roles but not the parts of a call.
  const AgentToolCall call{" id ", "", "not json"};
  struct Case {
    const char* what;
    ChatMessage in;
    const char* out;  // the one API message, or "" when dropped
  } cases[] = {
      {"blank user text", msg("user", "  \n "), ""},
      {"tool without id, even with text and calls", msg("tool", "out", std::nullopt, std::vector{call}), ""},
      {"tool with empty id and blank text", msg(" tool ", "  ", ""), R"({"content":"","role":"tool","tool_call_id":""})"},
      {"tool id kept as sent", msg("tool", " r ", " c1 "), R"({"content":"r","role":"tool","tool_call_id":" c1 "})"},
      {"assistant calls, blank text", msg("assistant", " ", std::nullopt, std::vector{call}),
       R"({"content":null,"role":"assistant","tool_calls":[{"function":{"arguments":"not json","name":""},"id":" id ","type":"function"}]})"},
      {"user with calls becomes assistant", msg("user", " look ", std::nullopt, std::vector{call}),
       R"({"content":"look","role":"assistant","tool_calls":[{"function":{"arguments":"not json","name":""},"id":" id ","type":"function"}]})"},
      {"empty call list counts as none", msg("assistant", " ok ", std::nullopt, std::vector<AgentToolCall>{}),
       R"({"content":"ok","role":"assistant"})"},
      {"capital role becomes user", msg("Assistant", "x"), R"({"content":"x","role":"user"})"},
      {"Tool is no tool", msg("Tool", "x"), R"({"content":"x","role":"user"})"},
      {"unknown role", msg("robot", "x"), R"({"content":"x","role":"user"})"},
      {"system in place", msg(" system ", "rule"), R"({"content":"rule","role":"system"})"},
  };
  for (auto& c : cases) {
    // With no context the array holds nothing but the message under test. The brackets then cover
    // both outcomes: a dropped message has "" as its text and must equal [].
    std::string got = api_dump(std::nullopt, {c.in});
    std::string want = std::string("[") + c.out + "]";
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(AgentTools, MatchTheGoldenDefinitions) {
  std::ifstream in(testing::source_dir() + "/tests/fixtures/agent_tool_definitions.json");
  ASSERT_TRUE(in) << "golden file missing";
  std::stringstream golden;
  golden << in.rdbuf();
  // The stored file ends with a line break and the dump does not, so one is added. A deliberate
  // change to a tool definition needs the file updated with it.
  EXPECT_EQ(dump_pretty(agent_tool_definitions()) + "\n", golden.str());

  // The serialised fs_write lists its properties sorted, its required list in order.
  const std::string fs_write = dump_compact(agent_tool_definitions()[4]);
  EXPECT_NE(fs_write.find(R"("properties":{"content":{"type":"string"},"path":{"type":"string"}},"required":["path","content"])"),
            std::string::npos)
      << fs_write;
}

}  // namespace
}  // namespace tavrin
