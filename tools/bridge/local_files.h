// The bridge's side of the local-file scheme: what the page's thumbnails load in a plain
// browser. "GET /__bridge/file/<percent-encoded absolute path>?token=TOKEN" answers with
// the file when the token is the bridge's and the file lies below the application data
// folder (the same scope as the desktop's scheme); 403 with an empty body otherwise. The
// file is never run as a page of the bridge's origin: it comes with nosniff and a
// sandboxing content-security policy. Stateless; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::string_view kBridgeFilePrefix = "/__bridge/file";

struct LocalFileReply {
  int status = 403;
  std::string body;
  std::string content_type;
};

// `encoded_path` is the request path after the prefix; `token_ok` whether the request
// carried the bridge's token.
LocalFileReply bridge_local_file(std::string_view encoded_path, bool token_ok);

}  // namespace tavrin
