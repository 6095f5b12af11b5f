// `tavrin-bridge --http` as a child of the test: on an ephemeral port, with a scratch HOME
// and a plain environment (no desktop bus), killed with the object. The constructor reads
// the printed address for the port and the page's token; a failure there is a test failure.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/test_paths.h"

namespace tavrin::testing {

class HttpBridge {
 public:
  HttpBridge();
  ~HttpBridge();
  HttpBridge(const HttpBridge&) = delete;
  HttpBridge& operator=(const HttpBridge&) = delete;

  int port() const { return port_; }
  const std::string& token() const { return token_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  // The child's resident memory in KiB (-1 when it cannot be read).
  long rss_kib() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace tavrin::testing
