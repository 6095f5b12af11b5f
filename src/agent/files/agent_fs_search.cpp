// fs_search: a depth-first walk, in the order the folders yield their entries, through
// descriptors opened beneath the search folder. The walk runs on the calling thread and
// only reads folders; the files it finds are numbered in walk order and opened, read and
// searched by worker threads that take them as they come (no batches, no waiting for one
// another). Matches are taken strictly in walk order as files finish, so the result is
// exactly that of a one-by-one search that stops at the match limit; once the matches of
// the files before it reach the limit, the walk and the workers stop. A search that the
// gate let in as inside the workspace never enters the application's data folder below it.
//
// Matching: a query whose lower-case form is ASCII (the usual case) is searched in a copy
// of the file with only A-Z lower-cased, eight bytes at a time, whatever else the file
// holds: no other character lower-cases to ASCII except U+0130 and U+212A, and a file
// holding either (or a query that is not ASCII) takes the exact road, the whole file
// lower-cased once and its lines found again by counting line feeds.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "agent/files/agent_fs.h"
#include "core/safe_open.h"
#include "core/text.h"
#include "core/text_case.h"

namespace tavrin {
namespace {

using Matches = std::vector<FsSearchMatch>;

struct Matcher {
  std::string lower_query;
  bool ascii = false;  // the lower-cased query is ASCII
};

// Per-thread read buffers, reused from file to file.
struct Buffers {
  std::string bytes;
  std::string lower;
};

void add_match(Matches& out, const std::string& path, std::uint64_t line, std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  out.push_back({path, line, truncate_chars(text, kFsSearchTextChars)});
}

struct Scan {
  bool nul = false;
  bool ascii = true;
  bool exact = false;  // holds U+0130 or U+212A, which lower-case to ASCII letters
};

// Copies `in` to `out` with ASCII letters lower-cased, eight bytes at a time, and notes a
// NUL byte and the two characters whose lower-case forms are ASCII.
Scan fold_ascii(const std::string& in, std::string& out) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  out.resize(in.size());
  std::uint64_t zero = 0;
  bool high = false;
  std::size_t i = 0, n = in.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, in.data() + i, 8);
    std::uint64_t seven = x & ~k80;
    std::uint64_t ge_a = seven + (0x80 - 'A') * k01;  // high bit set where the byte >= 'A'
    std::uint64_t gt_z = seven + (0x7F - 'Z') * k01;  // high bit set where the byte > 'Z'
    std::uint64_t upper = ge_a & ~gt_z & ~x & k80;
    high = high || (x & k80) != 0;
    zero |= (x - k01) & ~x & k80;
    x |= upper >> 2;
    std::memcpy(out.data() + i, &x, 8);
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    high = high || c >= 0x80;
    if (c == 0) zero = 1;
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  Scan scan{zero != 0, !high, false};
  if (high) {
    std::string_view s(in);
    scan.exact = s.find("\xC4\xB0") != std::string_view::npos || s.find("\xE2\x84\xAA") != std::string_view::npos;
  }
  return scan;
}

// Finds `query` in `lower` (a lower-cased form of the file with the same line feeds) and
// adds, once per line, the line of `text` it stands on.
void find_lines(std::string_view lower, std::string_view text, std::string_view query, const std::string& path,
                Matches& out) {
  std::size_t from = 0, counted = 0, text_line = 0;
  std::uint64_t line = 1;
  while (out.size() < kFsSearchMaxMatches && from < lower.size()) {
    const void* hit = ::memmem(lower.data() + from, lower.size() - from, query.data(), query.size());
    if (!hit) break;
    std::size_t pos = static_cast<const char*>(hit) - lower.data();
    const char* nl = static_cast<const char*>(::memrchr(lower.data() + from, '\n', pos - from));
    std::size_t start = nl ? nl - lower.data() + 1 : from;
    std::uint64_t lines_before = static_cast<std::uint64_t>(std::count(lower.data() + counted, lower.data() + start, '\n'));
    line += lines_before;
    counted = start;
    // The same line in the text: as many line feeds further on.
    for (; lines_before > 0; --lines_before) text_line = text.find('\n', text_line) + 1;
    std::size_t text_end = std::min(text.find('\n', text_line), text.size());
    add_match(out, path, line, text.substr(text_line, text_end - text_line));
    const char* end = static_cast<const char*>(std::memchr(lower.data() + pos, '\n', lower.size() - pos));
    if (!end) break;
    from = static_cast<std::size_t>(end - lower.data()) + 1;
    counted = from;
    text_line = text_end + 1;
    ++line;
  }
}

void search_text(const Matcher& m, Buffers& b, const std::string& path, Matches& out) {
  Scan scan = fold_ascii(b.bytes, b.lower);
  if (scan.nul || (scan.ascii && !m.ascii)) return;  // ASCII lower-cases to ASCII only
  if (m.ascii && !scan.exact) {
    // Bytes above 0x7F never equal an ASCII query byte, so the plain fold finds what the
    // full lower-casing finds; the line is shown as text.
    find_lines(b.lower, b.bytes, m.lower_query, path, out);
    return;
  }
  std::string text = utf8_lossy(b.bytes);
  std::string lower = unicode_lower(text);
  find_lines(lower, text, m.lower_query, path, out);
}

// Reads at most the size limit plus one byte; a file that is too big, not a regular
// file, unreadable or holding a NUL byte is skipped silently.
void search_file(const Matcher& m, Buffers& b, int fd, const std::string& path, Matches& out) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kFsSearchFileLimit)
    return;
  // One byte more than the size, so a file that grew past the limit is seen; a short
  // read of a regular file is its end.
  std::size_t want = std::min<std::size_t>(static_cast<std::size_t>(st.st_size), kFsSearchFileLimit) + 1;
  b.bytes.resize(want);
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(fd, b.bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    got += static_cast<std::size_t>(n);
    if (n == 0 || got < want) break;
  }
  if (got > kFsSearchFileLimit) return;
  b.bytes.resize(got);
  search_text(m, b, path, out);
}

// One file of the walk: opened by the worker beneath the search folder (by its path
// relative to it), or already open when the walk reached it through a link.
struct Item {
  std::string path;
  std::string rel;
  Fd fd;
  Matches matches;
  std::atomic<bool> done{false};
};

// The files of the walk, searched by workers as they come; matches collected in walk order.
class SearchPipeline {
 public:
  SearchPipeline(const Matcher& m, int root_fd, Matches& out) : m_(m), root_fd_(root_fd), out_(out) {}
  ~SearchPipeline() { stop(); }

  bool full() const { return full_.load(std::memory_order_relaxed); }

  void submit(std::string path, std::string rel, Fd fd) {
    auto item = std::make_unique<Item>();
    item->path = std::move(path);
    item->rel = std::move(rel);
    item->fd = std::move(fd);
    std::unique_lock lock(mu_);
    // The walk stays a bounded distance ahead of the collected matches.
    room_.wait(lock, [&] { return items_.size() - collected_ < kAhead || full(); });
    if (full()) return;
    items_.push_back(std::move(item));
    if (threads_.empty() && items_.size() >= kParallelFrom) start_workers();
    work_.notify_one();
  }

  // The walk is over: searches what is left (this thread too) and collects.
  void finish() {
    {
      std::lock_guard lock(mu_);
      walk_done_ = true;
    }
    work_.notify_all();
    run_worker(own_);
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return collected_ == items_.size() || full(); });
  }

 private:
  static constexpr std::size_t kAhead = 8192;        // files listed but not yet collected
  static constexpr std::size_t kParallelFrom = 16;   // fewer files stay on this thread

  void start_workers() {
    std::size_t extra = fs_search_threads() - 1;
    buffers_.resize(extra);
    for (std::size_t i = 0; i < extra; ++i) threads_.emplace_back([this, i] { run_worker(buffers_[i]); });
  }

  // Takes files until none is left and the walk is over (or the limit is reached).
  void run_worker(Buffers& b) {
    for (;;) {
      Item* item = nullptr;
      {
        std::unique_lock lock(mu_);
        work_.wait(lock, [&] { return next_ < items_.size() || walk_done_ || stopping_ || full(); });
        if (next_ >= items_.size() || stopping_ || full()) return;
        item = items_[next_++].get();
      }
      search_item(*item, b);
      std::lock_guard lock(mu_);
      collect();
    }
  }

  void search_item(Item& item, Buffers& b) {
    if (!item.fd.valid()) {
      auto fd = open_beneath_at(root_fd_, item.rel, O_RDONLY | O_NONBLOCK | O_NOCTTY);
      if (fd.ok()) item.fd = std::move(*fd);
    }
    if (item.fd.valid()) search_file(m_, b, item.fd.get(), item.path, item.matches);
    item.fd = Fd();
    item.done.store(true, std::memory_order_release);
  }

  // Moves the matches of the finished files at the front of the walk into the result.
  void collect() {
    bool moved = false;
    while (collected_ < items_.size() && items_[collected_]->done.load(std::memory_order_acquire)) {
      for (auto& match : items_[collected_]->matches)
        if (out_.size() < kFsSearchMaxMatches) out_.push_back(std::move(match));
      items_[collected_].reset();
      ++collected_;
      moved = true;
    }
    if (out_.size() >= kFsSearchMaxMatches) full_.store(true, std::memory_order_relaxed);
    if (moved) {
      room_.notify_all();
      if (full()) work_.notify_all();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
  }

  const Matcher& m_;
  const int root_fd_;
  Matches& out_;
  std::mutex mu_;
  std::condition_variable work_, room_;
  std::vector<std::unique_ptr<Item>> items_;  // walk order; collected ones released
  std::size_t next_ = 0;       // the first file no worker took yet
  std::size_t collected_ = 0;  // the first file whose matches are not in out_ yet
  bool walk_done_ = false;
  bool stopping_ = false;
  std::atomic<bool> full_{false};
  Buffers own_;
  std::vector<Buffers> buffers_;  // one per worker; sized before the workers start
  std::vector<std::thread> threads_;
};

struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

struct Walk {
  fs::path root;     // the tested search folder
  int root_fd = -1;  // that folder, opened beneath the gate's anchor
  std::vector<DirId> ancestors;
  SearchPipeline& pipe;
  std::optional<DirId> fence;  // a folder never entered (the data folder, from the workspace)
};

bool skipped_name(std::string_view name) {
  return name.starts_with('.') || name == "target" || name == "node_modules";
}

void search_dir(Walk& w, Fd dir, const std::string& path, const std::string& rel);

// A link is followed only to a target inside the search folder, opened there without
// links; a folder target must not be one being walked (a loop).
void follow_link(Walk& w, const std::string& path) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec || !path_is_inside(target, w.root)) return;
  fs::path target_rel = target.lexically_relative(w.root);
  auto fd = open_beneath_at(w.root_fd, target_rel, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd.ok()) return;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (std::find(w.ancestors.begin(), w.ancestors.end(), DirId{st.st_dev, st.st_ino}) == w.ancestors.end())
      search_dir(w, std::move(*fd), path, target_rel == "." ? std::string() : target_rel.string());
  } else if (S_ISREG(st.st_mode)) {
    w.pipe.submit(path, {}, std::move(*fd));
  }
}

// Walks one folder; entries that cannot be read or opened are skipped. `rel` is the
// folder's path relative to the search folder ("" for the folder itself).
void search_dir(Walk& w, Fd dir, const std::string& path, const std::string& rel) {
  struct stat self {};
  if (::fstat(dir.get(), &self) != 0) return;
  if (w.fence == DirId{self.st_dev, self.st_ino}) return;
  DIR* d = ::fdopendir(dir.get());
  if (!d) return;
  dir.release();
  w.ancestors.push_back({self.st_dev, self.st_ino});
  const std::string prefix = path.empty() || path.back() != '/' ? path + '/' : path;
  const std::string rel_prefix = rel.empty() ? std::string() : rel + '/';
  while (!w.pipe.full()) {
    dirent* ent = ::readdir(d);
    if (!ent) break;
    std::string_view raw = ent->d_name;
    if (raw == "." || raw == ".." || skipped_name(utf8_lossy(raw))) continue;
    unsigned char type = ent->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      Fd fd(::openat(::dirfd(d), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (fd.valid()) search_dir(w, std::move(fd), prefix + std::string(raw), rel_prefix + std::string(raw));
    } else if (type == DT_REG) {
      w.pipe.submit(prefix + std::string(raw), rel_prefix + std::string(raw), Fd());
    } else if (type == DT_LNK) {
      follow_link(w, prefix + std::string(raw));
    }
  }
  w.ancestors.pop_back();
  ::closedir(d);
}

}  // namespace

std::size_t fs_search_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8); }

TResult<FsSearchResult> fs_search_inner(const FsGate& gate, std::string_view query,
                                        const std::optional<std::string>& path) {
  GatedPath g = TRY(resolve_fs_path(gate, path.value_or("."), PathScope::Read));
  std::string trimmed(trim(query));
  if (trimmed.empty()) return Err{fs_error("Search query cannot be empty.")};
  auto dir = open_beneath(g.anchor, g.tested, O_RDONLY | O_DIRECTORY);
  if (!dir.ok()) return Err{plain_error(errno_message(dir.error()))};
  auto root = open_beneath(g.anchor, g.tested, O_PATH | O_DIRECTORY);
  if (!root.ok()) return Err{plain_error(errno_message(root.error()))};
  FsSearchResult out{trimmed, {}};
  Matcher m{unicode_lower(trimmed), false};
  m.ascii = is_ascii(m.lower_query);
  if (m.lower_query.find('\n') == std::string::npos) {  // no line holds a line feed
    SearchPipeline pipe(m, root->get(), out.matches);
    Walk w{g.tested, root->get(), {}, pipe, {}};
    if (struct stat st {}; !g.fence.empty() && ::stat(g.fence.c_str(), &st) == 0) w.fence = DirId{st.st_dev, st.st_ino};
    search_dir(w, std::move(*dir), g.tested.string(), "");
    pipe.finish();
  }
  for (auto& match : out.matches) match.path = utf8_lossy(match.path);
  return out;
}

}  // namespace tavrin
