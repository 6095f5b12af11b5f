// What the two libcurl clients of this folder share: the library's one-time global set-up
// (thread-safe, done on first use) and the error text of a failed transfer (libcurl's own
// detail when it wrote one, else the code's text, without trailing blanks). Private to net/.
#pragma once

#include <curl/curl.h>

#include <string>

namespace tavrin {

void curl_global_init_once();
std::string curl_error_text(CURLcode code, const char* errbuf);

}  // namespace tavrin
