// HTTPS GET over libcurl for the updater: TLS peers verified (against the system's
// authorities, or a given CA file), https only, redirects followed only to https (at most
// five), a total time-out, no signals. Bodies are bounded: a text body is collected up to
// its limit, a download is streamed to a file descriptor and stops past its limit, so a
// package is never held whole in memory. A status of 400 or above is an error naming it.
// Errors are sentences (the library's description, URLs without credentials).
// Thread-safe: calls share nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.h"

namespace tavrin {

struct HttpGetOptions {
  std::string ca_file;                  // empty: the system's certificate authorities
  std::chrono::milliseconds timeout{0};  // total; 0 means none
  std::uint64_t max_bytes = 0;          // the body's limit
};

// The body of a successful answer.
Result<std::string> http_get_text(const std::string& url, const HttpGetOptions& options);
// Writes the body of a successful answer to `fd`; the byte count.
Result<std::uint64_t> http_download(const std::string& url, int fd, const HttpGetOptions& options);

// True for an "https://" URL (scheme compared without case).
bool is_https_url(std::string_view url);

}  // namespace tavrin
