// The conversation records that travel between the page and the model back ends, and
// build_api_messages, which turns a conversation into chat-completions API messages.
// Readers take the page's JSON (an object, or an array of the fields in declared order)
// and describe a fault the way the command table reports argument refusals
// ("missing field `content`", "invalid type: integer `5`, expected a string", ...).
// API messages are key-sorted Json maps; result records keep their declared key order.
// Pure values and functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace tavrin {

struct AgentToolCall {
  std::string id;
  std::string name;
  std::string arguments;  // a JSON document in text form, passed on unparsed
};

struct ChatMessage {
  std::string role;
  std::string content;
  std::optional<std::string> tool_call_id;
  std::optional<std::vector<AgentToolCall>> tool_calls;
};

struct ChatTurnResponse {
  std::optional<std::string> content;  // null when the model gave no text
  std::vector<AgentToolCall> tool_calls;
};

Result<AgentToolCall> read_agent_tool_call(const OJson& value);
Result<ChatMessage> read_chat_message(const OJson& value);
// A list of messages: an array whose elements each read as a ChatMessage.
Result<std::vector<ChatMessage>> read_chat_messages(const OJson& value);

OJson agent_tool_call_json(const AgentToolCall& call);                // {id, name, arguments}
OJson chat_turn_response_json(const ChatTurnResponse& response);      // {content, toolCalls}
OJson chat_completion_response_json(const std::string& content);      // {content}

// The API messages for a conversation: the trimmed system context first (when not blank),
// then one message per kept ChatMessage. Never fails.
std::vector<Json> build_api_messages(const std::optional<std::string>& system_context,
                                     std::vector<ChatMessage> messages);

}  // namespace tavrin
