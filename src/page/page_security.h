// The page's security rules: how the embedded page is served and what it may do besides
// the system's own commands. The page's origin and the local-file scheme, the
// content-security policy (only our own schemes, plus the hashes of the page's inline
// scripts), the check of a built-in call against the window's permission set (the set
// itself is the window's configuration, window_config.h), the opener's URL scope, and the
// local-file scope (files below the application data folder only, by canonical path and
// whole components). Both transports of the page, the desktop's web view and the bridge,
// apply these same rules. Pure functions over their inputs (resolve_local_file reads the
// file system); thread-safe.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/window_config.h"
#include "core/result.h"

namespace tavrin {

inline constexpr std::string_view kAppScheme = "tavrin";
inline constexpr std::string_view kAppOrigin = "tavrin://localhost";
inline constexpr std::string_view kLocalFileScheme = "tavrin-file";
// Prefix of the app shell's built-in calls in the page's IPC messages.
inline constexpr std::string_view kBuiltinPrefix = "shell:";

// "tavrin://localhost/" + page, the address the main window opens.
std::string app_page_url(std::string_view page);
// The asset key for a request path: a leading "/" is added when missing.
std::string asset_key_for_path(std::string_view path);
// True for an address whose scheme and host are exactly our own.
bool is_own_origin(std::string_view uri);

// The content-security hash source of a script: "'sha256-" + standard base64 of its
// SHA-256 + "'" (53 characters).
std::string csp_hash_source(std::string_view script);
// 'sha256-…' hash sources of every inline <script> (one without a src) of a page.
std::vector<std::string> inline_script_hashes(std::string_view html);
// The policy: our own schemes only, scripts also by the given hashes, images and fonts
// also as data (the style sheet embeds its font), no frames, no plugins, no forms, no
// base changes.
std::string content_security_policy(const std::vector<std::string>& script_hashes);
// The same policy for the page served over loopback HTTP (the bridge), where the page's
// own origin ('self') takes the place of both schemes, and styles may also be inline.
std::string loopback_content_security_policy(const std::vector<std::string>& script_hashes);
// The page with the policy as a <meta> element right after <head>.
std::string with_csp_meta(std::string_view html, std::string_view policy);

// Ok when `command` (without the prefix) is granted to the calling window and page;
// otherwise "Command {} not allowed by ACL".
Status check_builtin_call(const PermissionSet& set, std::string_view window_label, bool local_page,
                          std::string_view command);

// The opener's URL scope: mailto:, tel:, http:// and https://. Otherwise
// "Not allowed to open url {}".
Status check_opener_url(std::string_view url);

// The file a local-file request names (its percent-encoded absolute path), when it is a
// regular file whose canonical path lies below the canonical `root`.
Result<std::filesystem::path> resolve_local_file(std::string_view encoded_path, const std::filesystem::path& root);
// The content type a local file is served with, from its extension (ASCII case ignored).
std::string_view local_file_content_type(std::string_view path);

}  // namespace tavrin
