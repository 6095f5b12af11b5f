/*
 * Assembles the tool list as JSON declarations and runs none of the tools. A private helper wraps
 * a name, a description and string parameters into one entry, and the public function calls it for
 * each tool in a fixed order.
 */
#include "model/agent_tools.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace tavrin {
namespace {

struct Param {
  const char* name;
  const char* description;  // nullptr: none
};

// An empty `required` leaves that key out, while a list writes it as an array. The names in it are
// not checked against `params`, so both must be edited together.
Json tool(const char* name, const char* description, std::initializer_list<Param> params,
          std::optional<std::initializer_list<const char*>> required) {
  // Starting from an object makes workspace_info, which has no parameters, yield {} and not null.
  Json properties = Json::object();
  for (const auto& p : params) {
    Json entry = {{"type", "string"}};
    if (p.description) entry["description"] = p.description;
    properties[p.name] = std::move(entry);
  }
  Json parameters = {{"properties", std::move(properties)}, {"type", "object"}};
  if (required) {
    Json list = Json::array();
    for (const char* r : *required) list.push_back(r);
    parameters["required"] = std::move(list);
  }
  return Json{{"function", Json{{"description", description}, {"name", name}, {"parameters", std::move(parameters)}}},
              {"type", "function"}};
}

}  // namespace

Json agent_tool_definitions() {
  using Req = std::initializer_list<const char*>;
  Json tools = Json::array();
  tools.push_back(tool("shell_run", "Run a shell command on the user's machine. Returns stdout, exit code, and state.",
                       {{"command", "One-line shell command"}}, Req{"command"}));
  tools.push_back(tool("workspace_info", "Get workspace root, trust mode, and shell cwd.", {}, std::nullopt));
  // With nullopt here the model may leave `path` out.
  tools.push_back(tool("fs_list", "List files in a directory relative to workspace.",
                       {{"path", "Relative path or . for workspace root"}}, std::nullopt));
  tools.push_back(tool("fs_read", "Read a text file relative to workspace.", {{"path", nullptr}}, Req{"path"}));
  tools.push_back(tool("fs_write", "Write or overwrite a file relative to workspace.",
                       {{"path", nullptr}, {"content", nullptr}}, Req{"path", "content"}));
  // Only `query` is required; `path` is declared but may be absent.
  tools.push_back(tool("fs_search", "Search for text in files under a directory.",
                       {{"query", nullptr}, {"path", nullptr}}, Req{"query"}));
  return tools;
}

}  // namespace tavrin
