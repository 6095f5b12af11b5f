// The decompressed bytes of a gzip file (one or more members, RFC 1952), pulled on demand
// from a file descriptor through zlib, so an archive is never inflated whole into memory.
// A damaged stream or one that ends inside a member is an error; the member checksums
// are checked as they end. One reader per object; not thread-safe.
#pragma once

#include <zlib.h>

#include <cstddef>

#include "core/result.h"

namespace tavrin {

class GzipStream {
 public:
  explicit GzipStream(int fd);  // the caller keeps and closes `fd`
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Fills `out` completely; an error when the stream ends first or is damaged.
  Status read_exact(char* out, std::size_t n);
  // Up to `n` bytes; 0 at the end of the last member.
  Result<std::size_t> read_some(char* out, std::size_t n);

 private:
  int fd_;
  z_stream zs_;
  bool ok_ = false;
  bool member_done_ = false;
  bool finished_ = false;
  Bytef in_[1 << 16];
};

}  // namespace tavrin
