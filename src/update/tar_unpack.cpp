/*
 * Unpacks a gzip-compressed tar archive into a folder, reading it as a stream. Unpacker::run()
 * reads one header after another, collects the pax and GNU records that amend the next entry, and
 * hands the merged header to entry(), which makes the file, folder or link. The map of paths made
 * so far ties the entries together: it refuses duplicates and keeps entries from being placed
 * below a link or file. Folder permissions wait until the end of the archive, after which
 * unpack_tar_gz() reads the rest of the stream. An error leaves what was already made in `dest`.
 */
#include "update/tar_unpack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "update/gzip_stream.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Tar headers take one block each, and entry data is padded to a whole number of blocks.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxMetaBytes = 1 << 20;  // one pax or long-name record
constexpr std::size_t kMaxPathBytes = 4096;

// Reads errno, so call it straight after the call that failed.
std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

enum class Kind { Dir, File, Link };

// The header fields of one entry. run() also uses one to hold pending record values, where only
// name, link and size matter.
struct Header {
  std::string name;
  std::string link;
  std::uint64_t size = 0;
  unsigned mode = 0;
  char type = '0';
};

// A text that fills its whole field has no closing NUL, so the length is capped at `len`.
std::string field(const char* b, std::size_t off, std::size_t len) {
  const char* p = b + off;
  return std::string(p, strnlen(p, len));
}

// An octal field (NUL or space terminated), or a base-256 one (high bit of the first byte).
std::optional<std::uint64_t> number(const char* b, std::size_t off, std::size_t len) {
  const auto* p = reinterpret_cast<const unsigned char*>(b + off);
  std::uint64_t v = 0;
  // In base-256 the bytes after the first form a big-endian number: a field ending in 02 00 00 00
  // 00, with zeros before it, gives 2 * 2^32 = 8589934592.
  if (p[0] & 0x80) {
    if (p[0] != 0x80) return std::nullopt;  // negative or too large
    for (std::size_t i = 1; i < len; ++i) {
      // With the top byte in use, the next shift would push bits out.
      if (v >> 56) return std::nullopt;
      v = (v << 8) | p[i];
    }
    return v;
  }
  std::size_t i = 0;
  while (i < len && p[i] == ' ') ++i;
  bool any = false;
  for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
    // Below 2^60, one more octal digit keeps the value under 2^63, so it cannot overflow.
    if (v >> 60) return std::nullopt;
    v = v * 8 + (p[i] - '0');
    any = true;
  }
  for (; i < len; ++i)
    if (p[i] != ' ' && p[i] != 0) return std::nullopt;
  // A blank field gives no number rather than 0.
  if (!any) return std::nullopt;
  return v;
}

bool checksum_ok(const char* b) {
  auto stored = number(b, 148, 8);
  if (!stored) return false;
  std::uint64_t sum = 0;
  std::int64_t ssum = 0;
  // The checksum field itself, bytes 148 to 155, is counted as eight spaces. The sum is defined
  // over unsigned bytes, but some old tar writers added signed ones, so either total is accepted;
  // the two differ only when a byte is 0x80 or above.
  for (std::size_t i = 0; i < kBlock; ++i) {
    bool in_field = i >= 148 && i < 156;
    sum += in_field ? ' ' : static_cast<unsigned char>(b[i]);
    ssum += in_field ? ' ' : static_cast<signed char>(b[i]);
  }
  return *stored == sum || static_cast<std::int64_t>(*stored) == ssum;
}

// pax records "LEN key=value\n"; only path, linkpath and size matter here.
Status apply_pax(const std::string& data, Header& h, bool& has_path, bool& has_link, bool& has_size) {
  std::size_t pos = 0;
  while (pos < data.size()) {
    // LEN counts the whole record, including its own digits, the space and the newline. In "12
    // path=abc\n" the space is at 2 and the record ends at 12, which leaves the 8 characters
    // "path=abc".
    std::size_t sp = data.find(' ', pos);
    if (sp == std::string::npos) return Err_("the package has a damaged pax record");
    std::uint64_t len = 0;
    for (std::size_t i = pos; i < sp; ++i) {
      if (data[i] < '0' || data[i] > '9' || len > kMaxMetaBytes) return Err_("the package has a damaged pax record");
      len = len * 10 + static_cast<std::uint64_t>(data[i] - '0');
    }
    // A length that does not reach past the space would make the size passed to substr() below
    // wrap around.
    if (len <= sp - pos + 1 || pos + len > data.size() || data[pos + len - 1] != '\n')
      return Err_("the package has a damaged pax record");
    std::string rec = data.substr(sp + 1, pos + len - 1 - (sp + 1));
    auto eq = rec.find('=');
    if (eq == std::string::npos) return Err_("the package has a damaged pax record");
    std::string key = rec.substr(0, eq), value = rec.substr(eq + 1);
    if (key == "path") {
      h.name = value;
      has_path = true;
    } else if (key == "linkpath") {
      h.link = value;
      has_link = true;
    } else if (key == "size") {
      // Digits only, since std::stoull would also take a sign or leading blanks; 19 of them always
      // fit in 64 bits.
      if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
        return Err_("the package has a damaged pax record");
      h.size = std::stoull(value);
      has_size = true;
    }
    pos += len;
  }
  return {};
}

// The entry's path as components: "./" and "." dropped; absolute paths and ".." refused.
Result<std::vector<std::string>> components(const std::string& name) {
  if (name.empty()) return Err_("the package holds an entry without a name");
  if (name.size() > kMaxPathBytes) return Err_("the package holds a path that is too long");
  if (name[0] == '/') return Err{"the package holds an absolute path: " + name};
  std::vector<std::string> out;
  std::size_t start = 0;
  // "./a//b/" gives "a" and "b". Every spelling of a path comes down to the same components, which
  // lets the joined form serve as the key in `kinds_`.
  while (start <= name.size()) {
    auto slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") return Err{"the package holds a path that leaves its folder: " + name};
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string join(const std::vector<std::string>& parts, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i ? "/" : "") + parts[i];
  return s;
}

// Holds the state of one unpacking, so use a new object for each archive. The destination folder
// must exist already. Something already present at an entry's path makes that entry fail, because
// the calls that create files, folders and links all refuse an existing name.
class Unpacker {
 public:
  Unpacker(const fs::path& dest, const UnpackLimits& limits) : dest_(dest), limits_(limits) {}

  Status run(GzipStream& in) {
    char block[kBlock];
    Header pending;  // names and sizes carried by pax and GNU records for the next entry
    // Separate flags let an empty name or a size of 0 from a record still replace the header's
    // value.
    bool has_path = false, has_link = false, has_size = false;
    for (;;) {
      TRY(in.read_exact(block, kBlock));
      // One zero block ends the reading; whatever follows it is left for unpack_tar_gz() to read.
      if (std::all_of(block, block + kBlock, [](char c) { return c == 0; })) break;  // end of archive
      if (!checksum_ok(block)) return Err_("the package is not a valid tar archive (header checksum)");
      if (std::memcmp(block + 257, "ustar", 5) != 0) return Err_("the package is not a ustar archive");
      // Pax and GNU records count as entries too, so a long run of them also meets the limit.
      if (++entries_ > limits_.max_entries) return Err_("the package holds too many entries");

      Header h;
      // Old archives mark a regular file with a NUL type byte.
      h.type = block[156] ? block[156] : '0';
      auto size = number(block, 124, 12);
      auto mode = number(block, 100, 8);
      if (!size || !mode) return Err_("the package is not a valid tar archive (header fields)");
      h.size = *size;
      h.mode = static_cast<unsigned>(*mode & 07777);
      std::string prefix = field(block, 345, 155);
      h.name = field(block, 0, 100);
      // Only the POSIX form, "ustar" followed by a NUL, has a path prefix here; GNU headers use
      // these bytes for other things. Prefix "usr/share" and name "a.txt" make "usr/share/a.txt".
      if (!prefix.empty() && std::memcmp(block + 257, "ustar\0", 6) == 0) h.name = prefix + "/" + h.name;
      h.link = field(block, 157, 100);

      if (h.type == 'x' || h.type == 'g' || h.type == 'L' || h.type == 'K') {
        // Checked before the buffer is allocated, so the size field alone cannot demand more than
        // 1 MiB.
        if (h.size > kMaxMetaBytes) return Err_("the package has an oversized header record");
        std::string data(h.size, '\0');
        TRY(in.read_exact(data.data(), data.size()));
        TRY(skip_padding(in, h.size));
        if (h.type == 'x') TRY(apply_pax(data, pending, has_path, has_link, has_size));
        // GNU long names are stored with a closing NUL, and assigning through c_str() stops there.
        if (h.type == 'L') pending.name = data.c_str(), has_path = true;
        if (h.type == 'K') pending.link = data.c_str(), has_link = true;
        continue;
      }
      if (has_path) h.name = pending.name;
      if (has_link) h.link = pending.link;
      if (has_size) h.size = pending.size;
      // Clearing the pending values makes them apply to one entry only.
      pending = Header{};
      has_path = has_link = has_size = false;
      TRY(entry(in, h));
    }
    return finish_dirs();
  }

 private:
  Status skip_padding(GzipStream& in, std::uint64_t size) {
    char pad[kBlock];
    // A size of 1000 leaves 488 bytes in its last block, so 24 are skipped. The outer remainder
    // turns a full 512 into 0 when the size is a multiple of the block.
    std::size_t rest = static_cast<std::size_t>((kBlock - size % kBlock) % kBlock);
    return in.read_exact(pad, rest);
  }

  Status count_bytes(std::uint64_t size) {
    // `total_` never exceeds the limit, so the subtraction cannot wrap, while adding a huge `size`
    // to it could. With a limit of 100 and 80 used, 30 is refused because only 20 remain.
    if (size > limits_.max_bytes - total_) return Err_("the package unpacks to more than the size limit");
    total_ += size;
    return {};
  }

  // Each folder on the way must be one made from this archive; missing ones are made.
  Status ensure_parents(const std::vector<std::string>& parts, const std::string& name) {
    // Stops before the last component: "a/b/c" checks "a" and then "a/b".
    for (std::size_t i = 1; i < parts.size(); ++i) {
      std::string p = join(parts, i);
      auto it = kinds_.find(p);
      if (it == kinds_.end()) {
        if (::mkdir((dest_ / p).c_str(), 0700) != 0) return Err{sys_error("the folder " + p + " could not be made")};
        kinds_[p] = Kind::Dir;
        // A folder that is only implied ends up with 0755, unless its own entry comes later and
        // replaces this mode.
        dir_modes_[p] = 0755;
      } else if (it->second != Kind::Dir) {
        return Err{"the package holds an entry below a link or a file: " + name};
      }
    }
    return {};
  }

  // A link target must stay inside: relative, its leading ".." no more than the link's
  // depth, and no "." or ".." after the first name.
  static Status check_link_target(const std::vector<std::string>& link_parts, const std::string& target,
                                  const std::string& name) {
    const std::string outside = "the package holds a link that points outside its folder: " + name + " -> " + target;
    if (target.empty() || target[0] == '/') return Err{outside};
    // A link at "a/b/l" has depth 2, so "../../x" passes and "../../../x" is refused.
    std::size_t depth = link_parts.size() - 1, ups = 0;
    bool named = false;
    std::size_t start = 0;
    while (start <= target.size()) {
      auto slash = target.find('/', start);
      std::string part = target.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      if (part == "..") {
        // After a name, ".." is refused because that name may be a link itself, and ".." would
        // then start from wherever it leads.
        if (named || ++ups > depth) return Err{outside};
      } else if (part == ".") {
        if (named) return Err{outside};
      } else if (!part.empty()) {
        named = true;
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return {};
  }

  Status entry(GzipStream& in, const Header& h) {
    // pax names may hold any byte; the file system would read them only up to a NUL.
    if (auto nul = h.name.find('\0'); nul != std::string::npos)
      return Err{"the package holds a path with a NUL byte: " + h.name.substr(0, nul)};
    auto parts = TRY(components(h.name));
    if (parts.empty()) {  // the archive's own root folder ("./")
      if (h.type != '5') return Err{"the package holds an entry without a name"};
      return {};
    }
    std::string rel = join(parts, parts.size());
    TRY(ensure_parents(parts, h.name));
    auto existing = kinds_.find(rel);
    // The one repeat allowed is a folder entry for a known folder, such as one ensure_parents()
    // has already made; it only updates the mode.
    if (existing != kinds_.end() && !(h.type == '5' && existing->second == Kind::Dir))
      return Err{"the package holds the same path twice: " + rel};
    fs::path target = dest_ / rel;
    bool is_link = h.type == '1' || h.type == '2';
    if (is_link && h.link.find('\0') != std::string::npos)
      return Err{"the package holds a link whose target has a NUL byte: " + rel};
    // A body after a link or folder would be read as the next headers by one reader and
    // skipped by another.
    if ((is_link || h.type == '5') && h.size != 0)
      return Err{"the package holds a " + std::string(is_link ? "link" : "folder") + " with data after its header: " + rel};

    switch (h.type) {
      case '5':
        if (existing == kinds_.end() && ::mkdir(target.c_str(), 0700) != 0)
          return Err{sys_error("the folder " + rel + " could not be made")};
        kinds_[rel] = Kind::Dir;
        // Drops write access for group and others as well as the special bits, and keeps full
        // access for the owner: 0777 and 0555 both become 0755.
        dir_modes_[rel] = (h.mode & 0755) | 0700;
        return {};
      case '0':
      case '7': {
        // The declared size is charged before the file is created, so an entry over the limit
        // writes nothing.
        TRY(count_bytes(h.size));
        // O_EXCL refuses a name that already exists, and 0600 keeps the file private until its
        // data is complete.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return Err{sys_error("the file " + rel + " could not be made")};
        kinds_[rel] = Kind::File;
        Status st = copy_data(in, fd, h.size, rel);
        if (st.ok() && ::fchmod(fd, h.mode & 0755) != 0) st = Err{sys_error("the file " + rel + " could not be set up")};
        // The descriptor is closed whatever happened before, but a close error is reported only
        // when there is no earlier one. Some write errors first show up here.
        if (::close(fd) != 0 && st.ok()) st = Err{sys_error("the file " + rel + " could not be written")};
        TRY(std::move(st));
        return skip_padding(in, h.size);
      }
      case '2':
        // The target is checked as text only and need not exist yet.
        TRY(check_link_target(parts, h.link, rel));
        if (::symlink(h.link.c_str(), target.c_str()) != 0) return Err{sys_error("the link " + rel + " could not be made")};
        kinds_[rel] = Kind::Link;
        return {};
      case '1': {
        // A hard link names its source from the archive's root, not from the link's own folder, so
        // it goes through components() like an entry name.
        auto link_parts = TRY(components(h.link));
        std::string source = join(link_parts, link_parts.size());
        auto it = kinds_.find(source);
        if (it == kinds_.end() || it->second != Kind::File)
          return Err{"the package holds a hard link to something it has not unpacked: " + rel + " -> " + h.link};
        if (::link((dest_ / source).c_str(), target.c_str()) != 0)
          return Err{sys_error("the link " + rel + " could not be made")};
        // Recorded as a file, so a later hard link may name this one as its source.
        kinds_[rel] = Kind::File;
        return {};
      }
      case '3':
      case '4':
        return Err{"the package holds a device file: " + rel};
      case '6':
        return Err{"the package holds a FIFO: " + rel};
      default:
        return Err{"the package holds an entry of an unsupported type: " + rel};
    }
  }

  Status copy_data(GzipStream& in, int fd, std::uint64_t size, const std::string& rel) {
    std::vector<char> buf(1 << 16);
    while (size > 0) {
      // Never reads past the entry's own data, which leaves the stream at the padding for
      // skip_padding().
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, buf.size()));
      TRY(in.read_exact(buf.data(), n));
      std::size_t off = 0;
      while (off < n) {
        // write() may take fewer bytes than asked or be interrupted by a signal, so the loop goes
        // on from `off` until the piece is written.
        ssize_t w = ::write(fd, buf.data() + off, n - off);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return Err{sys_error("the file " + rel + " could not be written")};
        off += static_cast<std::size_t>(w);
      }
      size -= n;
    }
    return {};
  }

  // Folders get their final permissions last, deepest first, so none blocks the unpacking.
  Status finish_dirs() {
    // A parent's path is a prefix of its children's and sorts before them, so walking the map
    // backwards reaches "a/b" before "a".
    for (auto it = dir_modes_.rbegin(); it != dir_modes_.rend(); ++it)
      if (::chmod((dest_ / it->first).c_str(), it->second) != 0)
        return Err{sys_error("the folder " + it->first + " could not be set up")};
    return {};
  }

  fs::path dest_;
  UnpackLimits limits_;
  // Everything made from this archive, keyed by its path relative to `dest_` with "/" between
  // components.
  std::map<std::string, Kind> kinds_;
  // The final mode of each folder; until finish_dirs() runs, the folders are created with 0700.
  std::map<std::string, unsigned> dir_modes_;
  std::uint64_t total_ = 0;
  std::size_t entries_ = 0;
};

}  // namespace

Status unpack_tar_gz(const fs::path& archive, const fs::path& dest, const UnpackLimits& limits) {
  int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Err{sys_error("the package could not be opened")};
  Status st = unpack_tar_gz(fd, dest, limits);
  ::close(fd);
  return st;
}

Status unpack_tar_gz(int fd, const fs::path& dest, const UnpackLimits& limits) {
  // Needs a seekable descriptor; a pipe fails here. The descriptor stays open and its offset
  // moves.
  if (::lseek(fd, 0, SEEK_SET) != 0) return Err{sys_error("the package could not be read")};
  auto stream = std::make_unique<GzipStream>(fd);
  Unpacker unpacker(dest, limits);
  Status st = unpacker.run(*stream);
  if (st.ok()) {  // read to the end, so the gzip checksum is checked too
    char sink[1 << 12];
    // Counts unpacked bytes after the end marker, which the size limit does not cover. Tar writers
    // pad the end with zero blocks, so up to 16 MiB is accepted; more than that ends the reading
    // with an error.
    std::uint64_t trailing = 0;
    for (;;) {
      auto n = stream->read_some(sink, sizeof sink);
      if (!n.ok()) {
        st = Err{n.error()};
        break;
      }
      if (n.value() == 0) break;
      if ((trailing += n.value()) > (1u << 24)) {
        st = Err_("the package has too much data after its end");
        break;
      }
    }
  }
  return st;
}

}  // namespace tavrin
