/*
 * Picks a workspace root from the environment or the current folder and puts it into otherwise
 * default settings.
 */
#include "model/agent_settings.h"

#include <cstdlib>
#include <system_error>

namespace tavrin {

std::filesystem::path default_workspace_root() {
  if (const char* home = std::getenv("HOME")) return home;
  if (const char* profile = std::getenv("USERPROFILE")) return profile;
  std::error_code ec;
  // With ec a failure does not throw, so the last fallback can be reached.
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) return cwd;
  return "/";
}

AgentSettings default_agent_settings() {
  AgentSettings s;
  s.workspace_root = default_workspace_root();
  return s;
}

}  // namespace tavrin
