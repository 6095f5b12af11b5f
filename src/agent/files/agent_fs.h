// The agent's four file tools: list a folder, read a text file, write a file, search
// text below a folder. Each first passes its path through the path gate (path_token.h)
// and then opens exactly the path the gate decided on, beneath its anchor and without
// following links. Reads take regular files only and at most 256 KiB plus one byte;
// writes replace the file atomically (same-folder temporary file, fsync, rename) and are
// audited; the search never leaves its folder through a link, never loops, and skips
// folders it cannot read. Errors are TavrinErrors: fs and path-gate kinds, or the system's
// own message (a plain error) where no kind says more. Synchronous, no state of their own;
// safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "gates/path_token.h"
#include "settings/agent_settings.h"

namespace tavrin {

inline constexpr std::size_t kFsReadLimit = 262144;
inline constexpr std::size_t kFsNulProbe = 8192;
inline constexpr std::size_t kFsSearchFileLimit = 262144;
inline constexpr std::size_t kFsSearchMaxMatches = 80;
inline constexpr std::size_t kFsSearchTextChars = 200;

struct FsEntry {
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
};
struct FsListResult {
  std::string path;
  std::vector<FsEntry> entries;
};
struct FsReadResult {
  std::string path;
  std::string content;
  bool truncated = false;
  bool binary = false;
};
struct FsWriteResult {
  std::string path;
  std::uint64_t bytes_written = 0;
};
struct FsSearchMatch {
  std::string path;
  std::uint64_t line = 0;
  std::string text;
};
struct FsSearchResult {
  std::string query;
  std::vector<FsSearchMatch> matches;
};

// What every operation needs besides its own arguments.
struct FsGate {
  PathTokenState& tokens;
  AgentSettingsState& settings;
  std::optional<std::string> token;
  bool approved = false;
  const TokenEnv* env = nullptr;  // none: the wall clock and the keychain
};

// The gate with a fresh copy of the settings.
TResult<GatedPath> resolve_fs_path(const FsGate& gate, std::string_view path, PathScope scope);

TResult<FsListResult> fs_list_inner(const FsGate& gate, const std::optional<std::string>& path);
TResult<FsReadResult> fs_read_inner(const FsGate& gate, std::string_view path);
// Also appends an "fs_write" audit entry on success.
TResult<FsWriteResult> fs_write_inner(const FsGate& gate, std::string_view path, std::string_view content);
TResult<FsSearchResult> fs_search_inner(const FsGate& gate, std::string_view query,
                                        const std::optional<std::string>& path);
// How many threads a search reads and matches files on, the caller's included.
std::size_t fs_search_threads();

// The records in their declared key order.
OJson to_json(const FsListResult& r);
OJson to_json(const FsReadResult& r);
OJson to_json(const FsWriteResult& r);
OJson to_json(const FsSearchResult& r);

}  // namespace tavrin
