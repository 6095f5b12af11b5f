/*
 * Sends one JSON POST through libcurl and gathers the reply in memory up to a bound. The request
 * is checked for forbidden characters first, then a fresh handle and header list are built, and
 * libcurl feeds the body piece by piece to a callback that can stop the transfer. Afterwards the
 * sink's flag, the transfer code and the response status together decide whether the call yields a
 * response or an error tagged with its stage. The text helpers for status codes and URLs serve the
 * error messages built here and by other callers.
 */
#include "net/http_client.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>

#include "net/curl_common.h"

namespace tavrin {
namespace {

// The body size stays at or below the limit, which collect_body relies on when it subtracts the
// two.
struct BodySink {
  std::string body;
  std::size_t limit = 0;
  bool over = false;  // the body passed its bound; nothing more was read
};

// Returning less than was given ends the transfer with a write error.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  // Compares with the room left, since adding n to the size could overflow. With a limit of 10 and
  // 8 bytes held, a piece of 3 exceeds the 2 left and is refused whole.
  if (n > sink->limit - sink->body.size()) {
    sink->over = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// "32 MiB" for a whole number of MiB, the byte count otherwise.
std::string size_text(std::size_t bytes) {
  // The remainder test keeps the shift exact: 1572864 bytes is one and a half MiB and is shown as
  // a byte count. The first test keeps 0 from reading "0 MiB".
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// Lets a unique_ptr release the handle on every return path, early errors included.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool has_line_break_or_nul(std::string_view text) {
  // The explicit length of 3 is needed because a view built from the bare literal would end before
  // the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string redact_url(std::string_view url) {
  std::string out(url);
  // The authority starts after "scheme://" and ends at the first '/', '?' or '#'.
  std::size_t scheme = out.find("://");
  std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  // Bounds the search to the authority, so an '@' in a path or query is left alone.
  std::size_t end = out.find_first_of("/?#", start);
  if (end == std::string::npos) end = out.size();
  std::size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
  if (at != std::string::npos && at >= start && at < end) out.erase(start, at + 1 - start);
  std::string safe;
  // Unsigned, so bytes of 0x80 and above do not compare as negative and pass through unchanged. A
  // line feed becomes "%0A".
  for (unsigned char c : out) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      safe += buf;
    } else {
      safe.push_back(static_cast<char>(c));
    }
  }
  return safe;
}

Result<HttpResponse, HttpError> http_post_json(const HttpRequest& request) {
  if (has_line_break_or_nul(request.url))
    return Err{HttpError{HttpStage::Send, "the URL contains a line break or NUL character"}};
  // A line break inside a value would begin a header line of its own, and a NUL would cut the line
  // short at c_str(). The error names the header but withholds its value.
  for (const auto& [name, value] : request.headers) {
    if (has_line_break_or_nul(name) || has_line_break_or_nul(value))
      return Err{HttpError{HttpStage::Send, "the header " + redact_url(name) + " contains a line break or NUL character"}};
  }

  curl_global_init_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Err{HttpError{HttpStage::Create, "the HTTP library could not start a request"}};

  curl_slist* raw = curl_slist_append(nullptr, "Content-Type: application/json");
  // Appending to an existing list keeps its head, so this owner covers the headers added later.
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw);
  // No "Expect: 100-continue" round trip before large bodies.
  raw = curl_slist_append(headers.get(), "Expect:");
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    // libcurl copies the text, so the temporary line may go away after each round.
    raw = curl_slist_append(headers.get(), line.c_str());
  }
  if (!raw) return Err{HttpError{HttpStage::Create, "out of memory while building the request headers"}};

  // Starts empty so that curl_error_text can tell whether libcurl wrote a detail and otherwise
  // fall back to the code's text.
  char errbuf[CURL_ERROR_SIZE] = {0};
  BodySink sink;
  sink.limit = request.max_body;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps only this pointer, so the request must outlive the transfer. The separate size
  // lets the body contain NUL bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // A redirect therefore comes back as an ordinary response with its 3xx status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  CURLcode rc = curl_easy_perform(c);
  // Stays 0 when no response arrived, which is what separates the Send stage from the Read stage
  // below.
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Checked before the transfer code: stopping in collect_body also makes libcurl report a write
  // error, whose text would hide the real reason.
  if (sink.over) {
    return Err{HttpError{HttpStage::Read, "The model's reply is larger than " + size_text(request.max_body) +
                                              "; it was not read."}};
  }
  if (rc != CURLE_OK) {
    // A status means the response head arrived: the failure hit while reading the body.
    return Err{HttpError{status > 0 ? HttpStage::Read : HttpStage::Send, curl_error_text(rc, errbuf)}};
  }
  // Any status counts as success at this level, 404 and 500 included; the caller has to judge it.
  return HttpResponse{status, std::move(sink.body)};
}

std::string status_with_reason(long status) {
  // Stays null for a code outside the table, 306 for example, and the return line then uses the
  // placeholder.
  const char* reason = nullptr;
  switch (status) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 103: reason = "Early Hints"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non-Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 425: reason = "Too Early"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(status) + " " + (reason ? reason : "<unknown status code>");
}

}  // namespace tavrin
