// A one-shot HTTP client over libcurl for the model back ends: one POST per call on a new
// connection, a total time-out covering connect, send, wait and body, TLS peers verified,
// no redirects followed, only http and https, no signals (safe on worker threads).
// A failure says whether it happened before a response arrived (Send: refused
// connection, bad URL, time-out while waiting) or while its body was read (Read).
// A URL or header value holding CR, LF or NUL is refused before anything is sent.
// A reply body is read up to its bound (32 MiB unless the request says otherwise): past
// it the transfer stops at once and the call fails at the Read stage, so a huge or endless
// answer costs no more memory than the bound.
// Also: the standard reason phrases of status codes (our own table; libcurl gives none),
// and URL redaction for texts a user may see. Thread-safe: calls share nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace tavrin {

// The largest reply body a model call reads.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{32} << 20;

struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type: application/json
  std::string body;                                          // sent as is
  std::chrono::milliseconds timeout{0};                      // total; 0 means none
  std::size_t max_body = kMaxReplyBytes;                     // the reply body's bound
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

enum class HttpStage {
  Create,  // the client could not be made
  Send,    // no response arrived
  Read,    // a response began but its body could not be read whole
};

struct HttpError {
  HttpStage stage = HttpStage::Send;
  std::string text;  // the client's own description; never holds header values
};

Result<HttpResponse, HttpError> http_post_json(const HttpRequest& request);

// "404 Not Found"; a code without a standard phrase reads "499 <unknown status code>".
std::string status_with_reason(long status);

// True when `text` holds a carriage return, a line feed or a NUL.
bool has_line_break_or_nul(std::string_view text);

// The URL with any user:password@ part removed and control characters escaped, for
// error details.
std::string redact_url(std::string_view url);

}  // namespace tavrin
