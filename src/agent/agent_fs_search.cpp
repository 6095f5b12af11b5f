// fs_search: a depth-first walk in the order the folders yield their entries, reading
// each candidate file through descriptors opened beneath the search folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "agent/agent_fs.h"
#include "agent/safe_open.h"
#include "core/text.h"
#include "core/text_case.h"

namespace tavrin {
namespace {

// Device and inode together identify a folder whatever path led to it, which is what loop
// detection needs when links give one folder several names.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// State shared by the whole recursion. root_fd is borrowed from fs_search_inner, which keeps it
// open until the walk ends; buf and low are overwritten for each file, so views into them must not
// outlive one file's search.
struct Walk {
  std::string lower_query;
  bool query_ascii = false;
  fs::path root;     // the tested search folder (canonical)
  int root_fd = -1;  // opened beneath the gate's anchor
  std::vector<DirId> ancestors;
  std::vector<FsSearchMatch>& matches;
  std::string buf;   // the file being read
  std::string low;   // its lower-cased bytes (ASCII files)

  bool full() const { return matches.size() >= kFsSearchMaxMatches; }
};

bool skipped_name(std::string_view name) {
  return name.starts_with('.') || name == "target" || name == "node_modules";
}

void add_match(Walk& w, const std::string& path, std::uint64_t line, std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  w.matches.push_back({path, line, truncate_chars(text, kFsSearchTextChars)});
}

// An ASCII file: one lower-cased copy, searched as a whole, line numbers counted between hits.
void search_ascii(Walk& w, const std::string& path) {
  const std::string& s = w.buf;
  // The copy has the same length and only single bytes change, so an offset found in low is valid
  // in buf as well.
  w.low.resize(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    w.low[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  const std::string& q = w.lower_query;
  std::size_t from = 0, counted = 0;
  std::uint64_t line = 1;
  while (!w.full() && from < s.size()) {
    const void* hit = ::memmem(w.low.data() + from, s.size() - from, q.data(), q.size());
    if (!hit) break;
    std::size_t pos = static_cast<const char*>(hit) - w.low.data();
    const char* nl = static_cast<const char*>(::memrchr(s.data() + from, '\n', pos - from));
    std::size_t start = nl ? nl - s.data() + 1 : from;
    line += std::count(s.data() + counted, s.data() + start, '\n');
    counted = start;
    const char* end = static_cast<const char*>(std::memchr(s.data() + pos, '\n', s.size() - pos));
    std::size_t stop = end ? end - s.data() : s.size();
    add_match(w, path, line, std::string_view(s).substr(start, stop - start));
    // Resuming after the line's end reports a line once however many hits it holds. On a last line
    // without a line feed this moves past the size and ends the loop.
    from = stop + 1;
  }
}

void search_text(Walk& w, const std::string& path) {
  // An ASCII file cannot contain a lower-cased query that has non-ASCII characters, so it is
  // dropped without searching. Other files are lower-cased line by line, because Unicode
  // lower-casing can change byte lengths and offsets would no longer line up.
  if (is_ascii(w.buf)) {
    if (w.query_ascii) search_ascii(w, path);
    return;
  }
  std::string text = utf8_lossy(w.buf);
  std::string_view rest = text;
  std::uint64_t line = 0;
  while (!rest.empty() && !w.full()) {
    std::size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    ++line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (unicode_lower(l).find(w.lower_query) != std::string::npos) add_match(w, path, line, l);
  }
}

void search_file(Walk& w, int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kFsSearchFileLimit)
    return;
  // Room for one byte beyond the limit shows whether the file grew after fstat: reading that extra
  // byte means it is too big, and it is skipped rather than searched in part.
  w.buf.resize(kFsSearchFileLimit + 1);
  std::size_t got = 0;
  while (got < w.buf.size()) {
    ssize_t n = ::read(fd, w.buf.data() + got, w.buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kFsSearchFileLimit) return;
  w.buf.resize(got);
  // A NUL byte anywhere marks the file as binary, and it yields no matches.
  if (std::memchr(w.buf.data(), '\0', got)) return;
  search_text(w, path);
}

void search_dir(Walk& w, int dir_fd, const std::string& path);

// A link is followed only to a target inside the search folder; a folder target must
// not be one of the folders being walked (a loop).
void follow_link(Walk& w, const std::string& path) {
  std::error_code ec;
  // Resolving the link and opening its target are separate steps, so the containment test alone is
  // not enough. The target is therefore opened by its path relative to root_fd, not through the
  // link again.
  fs::path target = fs::canonical(path, ec);
  if (ec || !path_is_inside(target, w.root)) return;
  auto fd = open_beneath_at(w.root_fd, target.lexically_relative(w.root), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd.ok()) return;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (std::find(w.ancestors.begin(), w.ancestors.end(), DirId{st.st_dev, st.st_ino}) != w.ancestors.end()) return;
    // search_dir closes the descriptor it is given, so ownership is released here; in the file
    // branch fd keeps it and closes it on return.
    search_dir(w, fd->release(), path);
  } else if (S_ISREG(st.st_mode)) {
    search_file(w, fd->get(), path);
  }
}

// Walks the folder `dir_fd` (taken over and closed); unreadable entries are skipped.
void search_dir(Walk& w, int dir_fd, const std::string& path) {
  struct stat self {};
  if (::fstat(dir_fd, &self) != 0) {
    ::close(dir_fd);
    return;
  }
  // On success the stream owns dir_fd and closedir closes it; on failure it is still ours to
  // close.
  DIR* d = ::fdopendir(dir_fd);
  if (!d) {
    ::close(dir_fd);
    return;
  }
  // Holds just the chain from the search folder down to this one, and is popped on the way out. A
  // folder reached twice through separate branches is thus searched twice, while one that contains
  // itself is not.
  w.ancestors.push_back({self.st_dev, self.st_ino});
  while (!w.full()) {
    dirent* ent = ::readdir(d);
    if (!ent) break;
    std::string_view raw = ent->d_name;
    if (raw == "." || raw == "..") continue;
    // Applies to files, folders and links alike, but not to the search folder itself, which may
    // well have such a name.
    if (skipped_name(utf8_lossy(raw))) continue;
    std::string child = path;
    if (child.empty() || child.back() != '/') child += '/';
    child += raw;
    unsigned char type = ent->d_type;
    // Some file systems do not report a type in the entry. The lookup does not follow links, so a
    // link still goes through follow_link and its containment test.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      int fd = ::openat(::dirfd(d), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) search_dir(w, fd, child);
    } else if (type == DT_REG) {
      // The entry may have been replaced since it was listed: O_NOFOLLOW rejects a link,
      // O_NONBLOCK keeps a FIFO from blocking the open, and search_file checks the type again on
      // the descriptor.
      Fd fd(::openat(::dirfd(d), ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (fd.valid()) search_file(w, fd.get(), child);
    } else if (type == DT_LNK) {
      follow_link(w, child);
    }
  }
  w.ancestors.pop_back();
  ::closedir(d);
}

}  // namespace

Result<FsSearchResult, FsError> fs_search_inner(const FsGate& gate, std::string_view query,
                                                const std::optional<std::string>& path) {
  GatedPath g = TRY(resolve_fs_path(gate, path.value_or("."), PathScope::Read));
  std::string trimmed(trim(query));
  if (trimmed.empty()) return Err{into_invoke_err(fs_error("Search query cannot be empty."))};
  auto dir = open_beneath(g.anchor, g.tested, O_RDONLY | O_DIRECTORY);
  if (!dir.ok()) return Err{errno_message(dir.error())};
  // A second descriptor for the same folder, because search_dir consumes the first one while links
  // need the root for the whole walk.
  auto root = open_beneath(g.anchor, g.tested, O_PATH | O_DIRECTORY);
  if (!root.ok()) return Err{errno_message(root.error())};
  FsSearchResult out{trimmed, {}};
  Walk w{unicode_lower(trimmed), false, g.tested, root->get(), {}, out.matches, {}, {}};
  w.query_ascii = is_ascii(w.lower_query) && w.lower_query.find('\n') == std::string::npos;
  // Matching is per line, so a query with a line feed inside can match nothing; the walk is
  // skipped and an empty result returned.
  if (w.lower_query.find('\n') == std::string::npos) search_dir(w, dir->release(), g.tested.string());
  // Paths stay as raw bytes during the walk, since links are resolved by them, and are made valid
  // UTF-8 only for the result.
  for (auto& m : out.matches) m.path = utf8_lossy(m.path);
  return out;
}

}  // namespace tavrin
