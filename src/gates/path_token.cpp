/*
 * Turns path text into an absolute path with its links resolved, decides whether it may be used,
 * and issues and checks the signed tokens for paths that need approval. Issuing and checking both
 * pass the text through tested_path() and hash the result, so a token fits only when both calls
 * arrive at the same path. The state kept between calls to the gate is the nonce set in
 * PathTokenState, handed to check_token() with its mutex.
 */
#include "gates/path_token.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/paths.h"
#include "core/text.h"
#include "settings/agent_settings.h"
#include "settings/keychain.h"

namespace tavrin {
namespace {

// Bounds the links followed in one walk; a link to itself would otherwise keep tested_path()
// looping.
constexpr int kMaxLinks = 40;

TavrinError path_refusal(std::string message) {
  return path_policy_error(std::move(message), {}, "Approve the path again in Path Gate.");
}

std::optional<PathScope> parse_scope(std::string_view scope) {
  std::string_view s = trim(scope);
  if (s == "read" || s == "fs_read" || s == "fs_list" || s == "fs_search") return PathScope::Read;
  if (s == "write" || s == "fs_write") return PathScope::Write;
  return std::nullopt;
}

// The one spelling that is signed and later compared, so a token asked for as fs_list also fits a
// plain read.
const char* scope_text(PathScope s) { return s == PathScope::Read ? "read" : "write"; }

// Puts the components of `p` ahead of the rest in their order: "a/b" before {x} gives {a, b, x}.
// The root is dropped, so for an absolute target the caller has to reset its own position.
void push_components_front(std::deque<std::string>& rest, const fs::path& p) {
  std::deque<std::string> parts;
  for (const auto& c : p.relative_path()) parts.push_back(c.string());
  rest.insert(rest.begin(), parts.begin(), parts.end());
}

// readlink() neither ends the text with a null byte nor reports a cut, so a result that fills the
// buffer is read again with twice the room: a target of 256 bytes takes a second round.
std::optional<std::string> read_link(const fs::path& p) {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

const TokenScheme& path_scheme() {
  static const TokenScheme scheme{
      "pv1",
      "path_hash",
      300,
      std::string(kPathGateSecretAccount),
      {"Malformed path approval token.", "Malformed path token payload.", "Invalid path token payload.",
       "Unsupported path token version.", "Path approval token expired.", "Path approval token scope mismatch.",
       "Path approval token does not match this path.", "Invalid path token signature.",
       "Path approval token signature mismatch.", "Path approval token was already used.",
       "Path token store error.", "Failed to generate path gate signing secret."},
      path_refusal,
  };
  return scheme;
}

fs::path tested_path(std::string_view input, const fs::path& workspace_root) {
  fs::path start = resolve_path_input(input, workspace_root);
  if (!start.is_absolute()) {
    std::error_code ec;
    start = fs::absolute(start, ec);
  }
  std::deque<std::string> rest;
  push_components_front(rest, start);
  fs::path cur = "/";
  int links = 0;
  while (!rest.empty()) {
    std::string c = std::move(rest.front());
    rest.pop_front();
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      // `cur` is already resolved here, so ".." leaves the folder a link led to and not the link's
      // own folder; at "/" it stays.
      cur = cur.parent_path();
      continue;
    }
    fs::path next = cur / c;
    struct stat st {};
    // lstat() looks at the link itself, which lets a dangling link be followed too; a component
    // that does not exist is simply appended.
    if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && links < kMaxLinks) {
      if (auto target = read_link(next)) {
        ++links;
        fs::path t{*target};
        // A relative target starts from `cur`, the folder that holds the link: with /w/l linking
        // to ../x, /w/l/f becomes /x/f.
        if (t.is_absolute()) cur = "/";
        push_components_front(rest, t);
        continue;
      }
    }
    cur = std::move(next);
  }
  return cur;
}

fs::path comparison_root(const fs::path& workspace_root) {
  std::error_code ec;
  // Tested paths have their links resolved, so a root stored as a path through a link would match
  // none of them.
  fs::path c = fs::canonical(workspace_root, ec);
  return ec ? workspace_root : c;
}

bool path_is_inside(const fs::path& path, const fs::path& root) { return path_within(path, root); }

DataPlace data_place(const fs::path& tested) {
  auto root = app_data_root();
  auto own = app_data_dir();
  if (!root.ok() || !own.ok()) return DataPlace::Elsewhere;
  // Normalised the way tested paths are, so a link to the folder or a linked HOME counts.
  if (!path_is_inside(tested, tested_path(root.value().string(), "/"))) return DataPlace::Elsewhere;
  fs::path dir = tested_path(own.value().string(), "/");
  if (tested == dir / kSettingsFileName || tested == dir / kAuditLogFileName) return DataPlace::ControlFile;
  return DataPlace::DataFolder;
}

std::string path_hash(const fs::path& path) { return hex_lower(sha256(utf8_lossy(path.string()))); }

TResult<GatedPath> resolve_agent_path(std::string_view input, const fs::path& workspace_root, bool yolo,
                                      PathTokenState& state, PathScope scope, const std::optional<std::string>& token,
                                      bool path_approved, const TokenEnv& env) {
  fs::path tested = tested_path(input, workspace_root);
  std::string shown = utf8_lossy(tested.string());
  const DataPlace place = data_place(tested);
  if (yolo) {
    if (scope == PathScope::Write && place == DataPlace::ControlFile)
      return Err{fs_error(
          "The agent may not change its own settings or audit log. Change settings in the Settings pane.", shown)};
    return GatedPath{tested, "/", {}};
  }
  fs::path root = comparison_root(workspace_root);
  if (place == DataPlace::Elsewhere && path_is_inside(tested, root)) {
    auto data = app_data_root();
    // The gate has judged only `tested` itself; when the workspace holds the data folder, the
    // fence tells a walk below `tested` where to stop.
    return GatedPath{tested, root, data.ok() ? tested_path(data.value().string(), "/") : fs::path()};
  }
  if (token && !trim(*token).empty()) {
    TRY(check_token(path_scheme(), env, UsedNonces{state.mu, state.used_nonces}, *token, scope_text(scope),
                    path_hash(tested)));
    return GatedPath{tested, "/", {}};
  }
  if (path_approved)
    return Err{path_policy_error("Unsigned path approval is not accepted.", shown,
                                 "Approve via Path Gate in the app UI to obtain a signed approval token.")};
  return Err{path_policy_error(
      place == DataPlace::Elsewhere ? "Path is outside workspace." : "Path is in the application's data folder.", shown,
      "Approve access once or enable YOLO! in Settings.")};
}

TResult<std::string> issue_path_gate_token(std::string_view path, std::string_view scope,
                                           const fs::path& workspace_root, bool yolo, const TokenEnv& env) {
  auto parsed = parse_scope(scope);
  if (!parsed) return Err{path_policy_error("Invalid path scope: " + std::string(scope), "Use read or write.")};
  std::string_view p = trim(path);
  if (p.empty()) return Err{path_policy_error("Path cannot be empty.")};
  fs::path tested = tested_path(p, workspace_root);
  // Mirrors the cases resolve_agent_path() passes without a token; a data folder path inside the
  // workspace is not among them and still gets one.
  if (yolo || (data_place(tested) == DataPlace::Elsewhere && path_is_inside(tested, comparison_root(workspace_root))))
    return Err{path_policy_error("This path is already allowed (inside workspace or YOLO mode).", std::string(p))};
  return issue_token(path_scheme(), env, path_hash(tested), scope_text(*parsed));
}

}  // namespace tavrin
