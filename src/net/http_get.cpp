/*
 * Fetches an HTTPS address either into a string or straight into an open file descriptor. Both
 * entry points supply a sink whose callable stores the bytes, and a shared routine checks the
 * address, runs the transfer and turns its outcome into a status. The size limit is counted in the
 * sink as data arrives, and only a final status of 200 counts as success.
 */
#include "net/http_get.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "net/curl_common.h"
#include "net/http_client.h"

namespace tavrin {
namespace {

// The received count stays within the limit, so the subtraction in on_body cannot wrap. A callable
// that stops the transfer may leave its reason in the error field.
struct Sink {
  std::function<bool(const char*, std::size_t)> put;  // false: stop (the error is kept)
  std::uint64_t limit = 0;
  std::uint64_t received = 0;
  std::string error;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (n > sink->limit - sink->received) {
    sink->error = "the answer is larger than the limit of " + std::to_string(sink->limit) + " bytes";
    return 0;
  }
  sink->received += n;
  // Returning fewer bytes than were given makes libcurl abort the transfer.
  return sink->put(data, n) ? n : 0;
}

Status perform_get(const std::string& url, const HttpGetOptions& options, Sink& sink) {
  if (has_line_break_or_nul(url)) return Err_("the URL contains a line break or NUL character");
  if (!is_https_url(url)) return Err{"the address " + redact_url(url) + " is not an HTTPS URL"};
  curl_global_init_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return Err_("the HTTP library could not start a request");
  CURL* c = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // The check above covers just the first address; this keeps each redirect on HTTPS too.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // Refuses an announced length over the limit up front; on_body catches answers that announce
  // none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  long status = 0;
  // The status is known before the body: an error page is not collected as a body.
  sink.put = [&, put = std::move(sink.put)](const char* data, std::size_t n) {
    // Asked once, at the first piece of body. The wrapper refers to locals of this function, so it
    // must not be called after the return.
    if (status == 0) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return false;
    return put(data, n);
  };
  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Comes first, because refusing an error page's body also leaves a write error in the transfer
  // code.
  if (status >= 400) return Err{"the server answered " + status_with_reason(status) + " for " + redact_url(url)};
  // Likewise more precise than the transfer code, which would only say that writing failed.
  if (!sink.error.empty()) return Err{sink.error};
  if (rc == CURLE_FILESIZE_EXCEEDED)
    return Err{"the answer is larger than the limit of " + std::to_string(options.max_bytes) + " bytes"};
  if (rc == CURLE_UNSUPPORTED_PROTOCOL)  // only a redirect can lead off https here
    return Err{"the server redirected " + redact_url(url) + " to an address that is not HTTPS"};
  if (rc != CURLE_OK) return Err{curl_error_text(rc, errbuf) + " (" + redact_url(url) + ")"};
  // Other statuses below 400 fail as well, such as 204 or 206, which carry no complete document.
  if (status != 200) return Err{"the server answered " + status_with_reason(status) + " for " + redact_url(url)};
  return {};
}

}  // namespace

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}

Result<std::string> http_get_text(const std::string& url, const HttpGetOptions& options) {
  std::string body;
  Sink sink{[&body](const char* d, std::size_t n) {
              body.append(d, n);
              return true;
            },
            options.max_bytes};
  TRY(perform_get(url, options, sink));
  return body;
}

Result<std::uint64_t> http_download(const std::string& url, int fd, const HttpGetOptions& options) {
  Sink sink;
  sink.limit = options.max_bytes;
  // Refers to the sink itself, which stays valid when perform_get moves this callable into its
  // wrapper.
  sink.put = [fd, &sink](const char* d, std::size_t n) {
    // A write may take only part: of 100 bytes with 60 written, the pointer moves on by 60 and 40
    // remain.
    while (n > 0) {
      ssize_t w = ::write(fd, d, n);
      // A signal interrupted the call before anything was written, so the same bytes are tried
      // again.
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        sink.error = std::string("the download could not be saved: ") + std::strerror(errno);
        return false;
      }
      d += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  // On failure, bytes already written stay in the file, and the descriptor is left open for the
  // caller.
  TRY(perform_get(url, options, sink));
  return sink.received;
}

}  // namespace tavrin
