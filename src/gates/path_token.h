// The path gate and path approval tokens. resolve_agent_path() is what every file tool
// calls first: it turns the user's path text into the tested path (links resolved, also
// a dangling link, so a link inside the workspace that leads outside is outside) and lets
// it through when the trust mode is yolo, when it lies inside the workspace root
// (component by component), or when a path token signed for exactly that path and scope
// is presented; a bare approval flag never replaces a token. Tokens are "pv1" tokens
// signed with the secret under the keychain account "path-gate-hmac-secret", valid 300
// seconds and usable once per run (PathTokenState holds the used nonces).
// The application's data folder (settings, audit log, chats, knowledge) never counts as
// inside the workspace, whatever the root: in the trust mode "standard" it needs a path
// token like any outside path, and even in "yolo" the settings file and the audit log are
// refused for writing, so the agent cannot raise its own trust or rewrite its record.
// The gate hands back where the path must be opened beneath (the canonical root when it
// is inside, "/" otherwise); the file tools open it there without following any link
// (safe_open.h), so a link swapped in after the check cannot lead elsewhere.
// Errors are TavrinErrors (keychain messages passed on as plain errors). Thread-safe.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "gates/signed_token.h"

namespace tavrin {

namespace fs = std::filesystem;

enum class PathScope { Read, Write };

// The nonces of the path approval tokens used in this run, one of the managed states.
struct PathTokenState {
  std::mutex mu;
  std::set<std::string> used_nonces;
};

struct GatedPath {
  fs::path tested;  // absolute and normalised; what records show and tokens hash
  fs::path anchor;  // open `tested` beneath this folder, following no link
  fs::path fence;   // when not empty: a folder a walk below `tested` must not enter
};

// Where a tested path lies with respect to the application's data folder.
enum class DataPlace { Elsewhere, DataFolder, ControlFile };
DataPlace data_place(const fs::path& tested);

const TokenScheme& path_scheme();

// The user's text resolved against the workspace root and normalised: the longest part
// that exists (a dangling link included) has its links and ".." resolved, the rest is
// appended with "." dropped and ".." removing the component before it.
fs::path tested_path(std::string_view input, const fs::path& workspace_root);
// The canonical root, or the root as stored when it cannot be canonicalised.
fs::path comparison_root(const fs::path& workspace_root);
// Whole-component prefix test.
bool path_is_inside(const fs::path& path, const fs::path& root);

// Lower-case hex SHA-256 of the path's text (non-UTF-8 bytes as U+FFFD).
std::string path_hash(const fs::path& path);

TResult<GatedPath> resolve_agent_path(std::string_view input, const fs::path& workspace_root, bool yolo,
                                      PathTokenState& state, PathScope scope, const std::optional<std::string>& token,
                                      bool path_approved, const TokenEnv& env);

// Issues a token for a path outside the root (scope aliases: read, fs_read, fs_list,
// fs_search; write, fs_write).
TResult<std::string> issue_path_gate_token(std::string_view path, std::string_view scope,
                                           const fs::path& workspace_root, bool yolo, const TokenEnv& env);

}  // namespace tavrin
