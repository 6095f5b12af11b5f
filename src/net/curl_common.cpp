/*
 * Sets up libcurl once per process and turns a failed transfer's error buffer or code into text
 * for the clients' error messages.
 */
#include "net/curl_common.h"

#include <mutex>

namespace tavrin {

void curl_global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string curl_error_text(CURLcode code, const char* errbuf) {
  std::string text = errbuf && *errbuf ? std::string(errbuf) : std::string(curl_easy_strerror(code));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace tavrin
