// fs_search: a depth-first walk, in the order the folders yield their entries, through
// descriptors opened beneath the search folder. The walk stays on the calling thread;
// the files it finds are read and searched a batch at a time by a few worker threads,
// and their matches are taken strictly in walk order, so the result is exactly that of a
// one-by-one search that stops at the match limit. A search that the gate let in as
// inside the workspace never enters the application's data folder below it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <functional>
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
  bool ascii = true;
  bool nul = false;
};

// Copies `in` to `out` with ASCII letters lower-cased and notes whether it holds a byte
// above 0x7F or a NUL, eight bytes at a time.
Scan lower_ascii_scan(const std::string& in, std::string& out) {
  constexpr std::uint64_t k01 = 0x0101010101010101ull, k80 = 0x8080808080808080ull;
  out.resize(in.size());
  std::uint64_t high = 0, zero = 0;
  std::size_t i = 0, n = in.size();
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, in.data() + i, 8);
    std::uint64_t seven = x & ~k80;
    std::uint64_t ge_a = seven + (0x80 - 'A') * k01;  // high bit set where the byte >= 'A'
    std::uint64_t gt_z = seven + (0x7F - 'Z') * k01;  // high bit set where the byte > 'Z'
    std::uint64_t upper = ge_a & ~gt_z & ~x & k80;
    high |= x;
    zero |= (x - k01) & ~x & k80;
    x |= upper >> 2;
    std::memcpy(out.data() + i, &x, 8);
  }
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    high |= c;
    if (c == 0) zero = 1;
    out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return Scan{(high & k80) == 0, zero != 0};
}

// An ASCII file: its lower-cased copy searched as a whole, lines counted between hits.
void search_ascii(const Matcher& m, Buffers& b, const std::string& path, Matches& out) {
  const std::string& s = b.bytes;
  const std::string& q = m.lower_query;
  std::size_t from = 0, counted = 0;
  std::uint64_t line = 1;
  while (out.size() < kFsSearchMaxMatches && from < s.size()) {
    const void* hit = ::memmem(b.lower.data() + from, s.size() - from, q.data(), q.size());
    if (!hit) break;
    std::size_t pos = static_cast<const char*>(hit) - b.lower.data();
    const char* nl = static_cast<const char*>(::memrchr(s.data() + from, '\n', pos - from));
    std::size_t start = nl ? nl - s.data() + 1 : from;
    line += std::count(s.data() + counted, s.data() + start, '\n');
    counted = start;
    const char* end = static_cast<const char*>(std::memchr(s.data() + pos, '\n', s.size() - pos));
    std::size_t stop = end ? end - s.data() : s.size();
    add_match(out, path, line, std::string_view(s).substr(start, stop - start));
    from = stop + 1;
  }
}

void search_text(const Matcher& m, Buffers& b, const std::string& path, Matches& out) {
  Scan scan = lower_ascii_scan(b.bytes, b.lower);
  if (scan.nul) return;
  if (scan.ascii) {
    if (m.ascii) search_ascii(m, b, path, out);  // ASCII never lower-cases to anything else
    return;
  }
  std::string text = utf8_lossy(b.bytes);
  std::string_view rest = text;
  std::uint64_t line = 0;
  while (!rest.empty() && out.size() < kFsSearchMaxMatches) {
    std::size_t nl = rest.find('\n');
    std::string_view l = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    ++line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (unicode_lower(l).find(m.lower_query) != std::string::npos) add_match(out, path, line, l);
  }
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

// Runs fn(item, worker) for every item 0..n-1 on a few threads, the caller being worker
// 0; one wake-up per batch.
class WorkerPool {
 public:
  using Fn = std::function<void(std::size_t item, std::size_t worker)>;

  WorkerPool() {
    std::size_t extra = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8) - 1;
    for (std::size_t i = 0; i < extra; ++i) threads_.emplace_back([this, i] { loop(i + 1); });
  }
  std::size_t size() const { return threads_.size() + 1; }
  ~WorkerPool() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }

  void run(std::size_t n, const Fn& fn) {
    {
      std::lock_guard lock(mu_);
      fn_ = &fn;
      n_ = n;
      next_ = 0;
      finished_ = 0;
      ++generation_;
    }
    cv_.notify_all();
    drain(0);
    std::unique_lock lock(mu_);
    done_cv_.wait(lock, [&] { return finished_ == n_; });
    fn_ = nullptr;
  }

 private:
  // Takes items until none is left; counts the ones this thread finished.
  void drain(std::size_t worker) {
    std::size_t mine = 0;
    for (std::size_t i; (i = next_.fetch_add(1)) < n_;) {
      (*fn_)(i, worker);
      ++mine;
    }
    if (mine == 0) return;
    std::lock_guard lock(mu_);
    finished_ += mine;
    if (finished_ == n_) done_cv_.notify_all();
  }

  void loop(std::size_t worker) {
    std::uint64_t seen = 0;
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      lock.unlock();
      drain(worker);
      lock.lock();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable cv_, done_cv_;
  const Fn* fn_ = nullptr;
  std::size_t n_ = 0;
  std::atomic<std::size_t> next_{0};
  std::size_t finished_ = 0;
  std::uint64_t generation_ = 0;
  bool stopping_ = false;
};

// Files gathered by the walk, searched a batch at a time, matches taken in walk order.
class SearchPipeline {
 public:
  SearchPipeline(const Matcher& m, Matches& out) : m_(m), out_(out) {}

  bool full() const { return out_.size() >= kFsSearchMaxMatches; }

  void submit(Fd fd, std::string path) {
    batch_.push_back({std::move(fd), std::move(path), {}});
    if (batch_.size() >= kBatch) finish();
  }

  void finish() {
    if (batch_.empty()) return;
    auto one = [&](std::size_t i, Buffers& b) {
      search_file(m_, b, batch_[i].fd.get(), batch_[i].path, batch_[i].matches);
      batch_[i].fd = Fd();
    };
    if (batch_.size() < kParallelFrom) {
      for (std::size_t i = 0; i < batch_.size(); ++i) one(i, own_);
    } else {
      if (!pool_) {
        pool_ = std::make_unique<WorkerPool>();
        buffers_.resize(pool_->size());
      }
      pool_->run(batch_.size(), [&](std::size_t i, std::size_t worker) { one(i, buffers_[worker]); });
    }
    for (auto& job : batch_)
      for (auto& match : job.matches)
        if (!full()) out_.push_back(std::move(match));
    batch_.clear();
  }

 private:
  static constexpr std::size_t kBatch = 128;        // files open at once
  static constexpr std::size_t kParallelFrom = 16;  // smaller batches stay on this thread
  struct Job {
    Fd fd;
    std::string path;
    Matches matches;
  };

  const Matcher& m_;
  Matches& out_;
  std::vector<Job> batch_;
  Buffers own_;
  std::vector<Buffers> buffers_;  // one per pool worker
  std::unique_ptr<WorkerPool> pool_;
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

void search_dir(Walk& w, Fd dir, const std::string& path);

// A link is followed only to a target inside the search folder, opened there without
// links; a folder target must not be one being walked (a loop).
void follow_link(Walk& w, const std::string& path) {
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec || !path_is_inside(target, w.root)) return;
  auto fd = open_beneath_at(w.root_fd, target.lexically_relative(w.root), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd.ok()) return;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (std::find(w.ancestors.begin(), w.ancestors.end(), DirId{st.st_dev, st.st_ino}) == w.ancestors.end())
      search_dir(w, std::move(*fd), path);
  } else if (S_ISREG(st.st_mode)) {
    w.pipe.submit(std::move(*fd), path);
  }
}

// Walks one folder; entries that cannot be read or opened are skipped.
void search_dir(Walk& w, Fd dir, const std::string& path) {
  struct stat self {};
  if (::fstat(dir.get(), &self) != 0) return;
  if (w.fence == DirId{self.st_dev, self.st_ino}) return;
  DIR* d = ::fdopendir(dir.get());
  if (!d) return;
  dir.release();
  w.ancestors.push_back({self.st_dev, self.st_ino});
  while (!w.pipe.full()) {
    dirent* ent = ::readdir(d);
    if (!ent) break;
    std::string_view raw = ent->d_name;
    if (raw == "." || raw == ".." || skipped_name(utf8_lossy(raw))) continue;
    std::string child = path;
    if (child.empty() || child.back() != '/') child += '/';
    child += raw;
    unsigned char type = ent->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      Fd fd(::openat(::dirfd(d), ent->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (fd.valid()) search_dir(w, std::move(fd), child);
    } else if (type == DT_REG) {
      Fd fd(::openat(::dirfd(d), ent->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (fd.valid()) w.pipe.submit(std::move(fd), child);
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
  auto root = open_beneath(g.anchor, g.tested, O_PATH | O_DIRECTORY);
  if (!root.ok()) return Err{errno_message(root.error())};
  FsSearchResult out{trimmed, {}};
  Matcher m{unicode_lower(trimmed), false};
  m.ascii = is_ascii(m.lower_query);
  if (m.lower_query.find('\n') == std::string::npos) {  // no line holds a line feed
    SearchPipeline pipe(m, out.matches);
    Walk w{g.tested, root->get(), {}, pipe, {}};
    if (struct stat st {}; !g.fence.empty() && ::stat(g.fence.c_str(), &st) == 0) w.fence = DirId{st.st_dev, st.st_ino};
    search_dir(w, std::move(*dir), g.tested.string());
    pipe.finish();
  }
  for (auto& match : out.matches) match.path = utf8_lossy(match.path);
  return out;
}

}  // namespace tavrin
