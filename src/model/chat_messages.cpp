/*
 * Converts conversation records between JSON and plain structs, and flattens a conversation into
 * API messages. The readers work from the outside in: a list reads its messages, a message its
 * tool calls, and a call its strings, with TRY handing the first fault straight up so no partial
 * result escapes. Fields are gathered in optionals first, so that an absent field can be told from
 * one that was read. The writers go the other way and cannot refuse a value, while
 * build_api_messages drops or rewrites messages by role and content.
 */
#include "model/chat_messages.h"

#include <string_view>

#include "core/text.h"

namespace tavrin {
namespace {

std::string invalid_type(const OJson& v, std::string_view expected) {
  return "invalid type: " + describe_json_value(v) + ", expected " + std::string(expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

Result<std::string> read_string(const OJson& v) {
  if (!v.is_string()) return Err{invalid_type(v, "a string")};
  return v.get<std::string>();
}

// Null is accepted here and gives an empty optional, whereas read_string refuses it. Any other
// value that is not a string is still an error.
Result<std::optional<std::string>> read_opt_string(const OJson& v) {
  if (v.is_null()) return std::optional<std::string>{};
  return std::optional<std::string>(TRY(read_string(v)));
}

Result<std::optional<std::vector<AgentToolCall>>> read_opt_calls(const OJson& v) {
  if (v.is_null()) return std::optional<std::vector<AgentToolCall>>{};
  if (!v.is_array()) return Err{invalid_type(v, "a sequence")};
  std::vector<AgentToolCall> calls;
  calls.reserve(v.size());
  // One bad call ends the loop and fails the whole list.
  for (const auto& item : v) calls.push_back(TRY(read_agent_tool_call(item)));
  return std::optional(std::move(calls));
}

constexpr std::string_view kToolCallStruct = "struct AgentToolCall";
constexpr std::string_view kToolCallSeq = "struct AgentToolCall with 3 elements";
constexpr std::string_view kMessageStruct = "struct ChatMessage";
constexpr std::string_view kMessageSeq = "struct ChatMessage with 4 elements";
constexpr std::string_view kFewerElements = "fewer elements in array";

// Sets `slot` from `v` through `read`, keeping the first error.
template <class T, class Read>
Result<void> fill(std::optional<T>& slot, const OJson& v, Read&& read) {
  auto r = read(v);
  if (!r.ok()) return Err{std::move(r).error()};
  // Reached only after a successful read, so a failed one leaves the slot as it was.
  slot = std::move(r).take();
  return {};
}

}  // namespace

// Accepts an array of exactly three strings or an object with three named strings. Unknown object
// keys are ignored.
Result<AgentToolCall> read_agent_tool_call(const OJson& value) {
  std::optional<std::string> id, name, arguments;
  if (value.is_array()) {
    // Short and long arrays are worded differently: 2 elements give "invalid length 2, expected
    // struct AgentToolCall with 3 elements", and 4 give "invalid length 4, expected fewer elements
    // in array".
    if (value.size() < 3) return Err{invalid_length(value.size(), kToolCallSeq)};
    if (value.size() > 3) return Err{invalid_length(value.size(), kFewerElements)};
    TRY(fill(id, value[0], read_string));
    TRY(fill(name, value[1], read_string));
    TRY(fill(arguments, value[2], read_string));
  } else if (value.is_object()) {
    for (const auto& [key, v] : value.items()) {
      if (key == "id") TRY(fill(id, v, read_string));
      else if (key == "name") TRY(fill(name, v, read_string));
      else if (key == "arguments") TRY(fill(arguments, v, read_string));
    }
    // Absence is checked after all the keys are read, so a wrong type wins over a missing field:
    // {"name": 5} reports the integer, not the missing id.
    if (!id) return Err{missing_field("id")};
    if (!name) return Err{missing_field("name")};
    if (!arguments) return Err{missing_field("arguments")};
  } else {
    return Err{invalid_type(value, kToolCallStruct)};
  }
  return AgentToolCall{std::move(*id), std::move(*name), std::move(*arguments)};
}

Result<ChatMessage> read_chat_message(const OJson& value) {
  std::optional<std::string> role, content;
  // The outer optional says whether the field was present, the inner one whether it held a value
  // rather than null. Both cases end up as an empty field in ChatMessage.
  std::optional<std::optional<std::string>> tool_call_id;
  std::optional<std::optional<std::vector<AgentToolCall>>> tool_calls;
  if (value.is_array()) {
    // The last two fields may be left off an array, so 2 to 4 elements are valid; with 3, the
    // third is the tool call id and the tool calls stay unset.
    if (value.size() < 2) return Err{invalid_length(value.size(), kMessageSeq)};
    if (value.size() > 4) return Err{invalid_length(value.size(), kFewerElements)};
    TRY(fill(role, value[0], read_string));
    TRY(fill(content, value[1], read_string));
    if (value.size() > 2) TRY(fill(tool_call_id, value[2], read_opt_string));
    if (value.size() > 3) TRY(fill(tool_calls, value[3], read_opt_calls));
  } else if (value.is_object()) {
    for (const auto& [key, v] : value.items()) {
      if (key == "role") TRY(fill(role, v, read_string));
      else if (key == "content") TRY(fill(content, v, read_string));
      else if (key == "toolCallId") TRY(fill(tool_call_id, v, read_opt_string));
      else if (key == "toolCalls") TRY(fill(tool_calls, v, read_opt_calls));
    }
    if (!role) return Err{missing_field("role")};
    if (!content) return Err{missing_field("content")};
  } else {
    return Err{invalid_type(value, kMessageStruct)};
  }
  ChatMessage m;
  m.role = std::move(*role);
  m.content = std::move(*content);
  if (tool_call_id) m.tool_call_id = std::move(*tool_call_id);
  if (tool_calls) m.tool_calls = std::move(*tool_calls);
  return m;
}

Result<std::vector<ChatMessage>> read_chat_messages(const OJson& value) {
  if (!value.is_array()) return Err{invalid_type(value, "a sequence")};
  std::vector<ChatMessage> out;
  out.reserve(value.size());
  for (const auto& item : value) out.push_back(TRY(read_chat_message(item)));
  return out;
}

OJson agent_tool_call_json(const AgentToolCall& call) {
  OJson o = OJson::object();
  o["id"] = call.id;
  o["name"] = call.name;
  o["arguments"] = call.arguments;
  return o;
}

// Both keys are written every time: content is null when absent, and toolCalls is [] when there
// are no calls, so a reader need not test for either key.
OJson chat_turn_response_json(const ChatTurnResponse& response) {
  OJson o = OJson::object();
  o["content"] = response.content ? OJson(*response.content) : OJson(nullptr);
  OJson calls = OJson::array();
  for (const auto& c : response.tool_calls) calls.push_back(agent_tool_call_json(c));
  o["toolCalls"] = std::move(calls);
  return o;
}

OJson chat_completion_response_json(const std::string& content) {
  OJson o = OJson::object();
  o["content"] = content;
  return o;
}

// The list is taken by value because ids and call texts are moved out of it. The order of messages
// is kept, and each one yields at most one API message. The branches are tried in order: tool
// result, tool calls, then plain text.
std::vector<Json> build_api_messages(const std::optional<std::string>& system_context,
                                     std::vector<ChatMessage> messages) {
  std::vector<Json> out;
  if (system_context) {
    std::string_view ctx = trim(*system_context);
    if (!ctx.empty()) out.push_back(Json{{"content", std::string(ctx)}, {"role", "system"}});
  }
  for (auto& m : messages) {
    // A view into m.role, valid because nothing below changes that string. The content is copied,
    // as it goes into the JSON.
    const std::string_view role = trim(m.role);
    const std::string content(trim(m.content));
    if (role == "tool") {
      // A tool result without an id cannot be matched to its call, so it is left out. With an id
      // it is kept even when its content is blank.
      if (!m.tool_call_id) continue;
      out.push_back(Json{{"content", content}, {"role", "tool"}, {"tool_call_id", std::move(*m.tool_call_id)}});
    } else if (m.tool_calls && !m.tool_calls->empty()) {
      Json calls = Json::array();
      for (auto& c : *m.tool_calls) {
        calls.push_back(Json{{"function", Json{{"arguments", std::move(c.arguments)}, {"name", std::move(c.name)}}},
                             {"id", std::move(c.id)},
                             {"type", "function"}});
      }
      out.push_back(Json{{"content", content.empty() ? Json(nullptr) : Json(content)},
                         {"role", "assistant"},
                         {"tool_calls", std::move(calls)}});
    } else if (!content.empty()) {
      // Blank text never gets here. The match is exact after trimming: " system " stays "system",
      // while "Assistant" or an unknown role is sent as "user".
      const bool known = role == "assistant" || role == "system" || role == "user";
      out.push_back(Json{{"content", content}, {"role", known ? std::string(role) : std::string("user")}});
    }
  }
  return out;
}

}  // namespace tavrin
