/*
 * Inflates gzip data from a descriptor through one fixed input buffer, which keeps unused
 * compressed bytes between calls. read_exact() loops over read_some(), which refills the buffer
 * when it is empty and tells the end of a member from the end of the input, so joined members come
 * out as one stream.
 */
#include "update/gzip_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace tavrin {

GzipStream::GzipStream(int fd) : fd_(fd) {
  std::memset(&zs_, 0, sizeof zs_);
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  ok_ = inflateInit2(&zs_, 16 + MAX_WBITS) == Z_OK;
}

GzipStream::~GzipStream() {
  if (ok_) inflateEnd(&zs_);
}

Status GzipStream::read_exact(char* out, std::size_t n) {
  while (n > 0) {
    auto got = TRY(read_some(out, n));
    if (got == 0) return Err_("the package is truncated");
    out += got;
    n -= got;
  }
  return {};
}

Result<std::size_t> GzipStream::read_some(char* out, std::size_t n) {
  if (!ok_) return Err_("the gzip decoder could not be started");
  zs_.next_out = reinterpret_cast<Bytef*>(out);
  zs_.avail_out = static_cast<uInt>(n);
  // A header or trailer can use up input without giving output, so the loop goes on until a byte
  // comes out.
  while (zs_.avail_out == n && !finished_) {
    if (zs_.avail_in == 0) {
      ssize_t r;
      do r = ::read(fd_, in_, sizeof in_);
      while (r < 0 && errno == EINTR);
      if (r < 0) return Err{std::string("the package could not be read: ") + std::strerror(errno)};
      if (r == 0) {
        // Input may end only between members.
        if (member_done_) {
          finished_ = true;
          break;
        }
        return Err_("the package is truncated");
      }
      zs_.next_in = in_;
      zs_.avail_in = static_cast<uInt>(r);
    }
    if (member_done_) {  // more input after a complete member: another member follows
      inflateReset(&zs_);
      member_done_ = false;
    }
    int rc = inflate(&zs_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      member_done_ = true;
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return Err{std::string("the package is not a valid gzip stream (") + (zs_.msg ? zs_.msg : "damaged") + ")"};
    }
  }
  return n - zs_.avail_out;
}

}  // namespace tavrin
