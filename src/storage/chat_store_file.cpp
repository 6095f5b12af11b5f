/*
 * Holds one chat store file open together with an index of where each chat's text lies, and builds
 * the next file from new texts and byte ranges of the held one. Descriptor, stamp and index
 * describe the same file version and are replaced together, because offsets from the index are
 * read through that descriptor. refresh_store comes first; positions given to read_stored_chat and
 * write_store refer to the index it left. After a write the cache describes the new file, so the
 * next refresh finds a matching stamp and reads nothing.
 */
#include "storage/chat_store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/atomic_file.h"
#include "storage/chat_history_codec.h"
#include "storage/chat_store_summary.h"

namespace tavrin {
namespace {

FileStamp stamp_of(const struct stat& st) {
  // Whole seconds and the nanosecond part become one count: 2 s and 500000000 ns give 2500000000.
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// `length` bytes of `from` at `offset` appended to `to` at its position: inside the
// kernel where it can, through a buffer where it cannot.
Status copy_range(int from, std::uint64_t offset, std::uint64_t length, int to) {
  // The kernel call advances this offset itself and leaves the descriptor's own position alone, so
  // the buffered loop below resumes exactly where copying stopped.
  auto in = static_cast<off_t>(offset);
  while (length > 0) {
    ssize_t n = ::copy_file_range(from, &in, to, nullptr, length, 0);
    if (n > 0) {
      length -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes with some still wanted means the file is shorter than the index says; going on
    // would loop forever.
    if (n == 0) return Err_("the chat store file ended early");
    break;  // not on this file system: copy by hand
  }
  // At most 1 MiB at a time; when the kernel copied everything, the length is 0 and the loop below
  // does not run.
  std::string buf(std::min<std::uint64_t>(length, 1 << 20), '\0');
  while (length > 0) {
    ssize_t n = ::pread(from, buf.data(), std::min<std::uint64_t>(length, buf.size()), in);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{errno_message(errno)};
    if (n == 0) return Err_("the chat store file ended early");
    TRY(write_all_fd(to, std::string_view(buf.data(), static_cast<std::size_t>(n))));
    in += n;
    length -= static_cast<std::uint64_t>(n);
  }
  return {};
}

// The new file as pieces: texts, and ranges of the held file copied as they are.
class Pieces {
 public:
  std::uint64_t size() const { return size_; }
  void text(std::string_view t) {
    size_ += t.size();
    // Consecutive texts share one piece; a new one starts only at the beginning or after a held
    // range.
    if (list_.empty() || list_.back().held) list_.push_back({});
    list_.back().text.append(t);
  }
  // Adjacent ranges join, so a run of unchanged chats is copied in one go.
  void held(std::uint64_t offset, std::uint64_t length) {
    size_ += length;
    // A range of 50 bytes at 100 followed by 30 bytes at 150 becomes one range of 80 bytes at 100.
    if (!list_.empty() && list_.back().held && list_.back().offset + list_.back().length == offset) {
      list_.back().length += length;
      return;
    }
    list_.push_back({{}, true, offset, length});
  }
  // Whether a range starting at this offset of the held file would extend the last piece instead
  // of opening a new one.
  bool ends_at_held(std::uint64_t offset) const {
    return !list_.empty() && list_.back().held && list_.back().offset + list_.back().length == offset;
  }
  // Pieces go out in the order they were added, so the size reached after each addition is also
  // its end position in the new file.
  Status write(int from, int to) const {
    for (const auto& p : list_) TRY(p.held ? copy_range(from, p.offset, p.length, to) : write_all_fd(to, p.text));
    return {};
  }

 private:
  struct Piece {
    std::string text;
    bool held = false;
    std::uint64_t offset = 0, length = 0;
  };
  std::vector<Piece> list_;
  std::uint64_t size_ = 0;
};

// Renames `from` to `to` unless `to` exists; EEXIST when it does.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean the flag or the call is not supported; other errors, EEXIST among them,
  // are the real answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: look first (the folder is ours alone).
  struct stat st {};
  // lstat does not follow links, so even a symbolic link pointing nowhere counts as a taken name.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Flushes the folder entry so a rename outlasts a crash. Best effort: the rename has already
// happened, so a failure here is not reported.
void sync_dir(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

TResult<void> make_store_dir(const fs::path& dir) {
  auto st = ensure_dir(dir);
  if (!st) return Err{fs_error("Could not create chat storage directory.", st.error())};
  return {};
}

fs::path store_file_path(const fs::path& dir) { return dir / "store.json"; }

TResult<std::optional<std::string>> read_store_text(const fs::path& dir) {
  fs::path file = store_file_path(dir);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::optional<std::string>();
  auto text = read_file(file);
  if (!text) return Err{fs_error("Could not read chat store.", text.error())};
  return std::optional<std::string>(std::move(text).take());
}

TavrinError store_text_error(const StoreTextFault& fault) {
  return fs_error(fault.not_utf8 ? "Could not read chat store." : "Chat store file is corrupted.", fault.what);
}

// Each failure returns before the cache is assigned, so an earlier held file stays intact and the
// next call tries again.
TResult<void> refresh_store(ChatStoreCache& cache, const fs::path& dir) {
  TRY(make_store_dir(dir));
  const fs::path file = store_file_path(dir);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    cache.file = file;
    cache.fd = Fd();
    cache.stamp = {};
    cache.index = ChatStoreIndex{};
    return {};
  }
  // The path is compared too, since the same cache may be asked about another folder.
  if (cache.fd.valid() && cache.file == file && cache.stamp == stamp_of(st)) return {};
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return Err{fs_error("Could not read chat store.", errno_message(errno))};
  // The stamp comes from the opened descriptor, not from the stat above: the file may have been
  // replaced between the two calls, and the stamp must describe the bytes that are held.
  struct stat held {};
  if (::fstat(fd.get(), &held) != 0) return Err{fs_error("Could not read chat store.", errno_message(errno))};
  // The summary beside the store spares decoding every chat when it describes this file.
  if (auto summary = read_store_summary(dir, stamp_of(held))) {
    cache.file = file;
    cache.fd = std::move(fd);
    cache.stamp = stamp_of(held);
    cache.index = std::move(*summary);
    return {};
  }
  auto text = read_fd(fd.get());
  if (!text) return Err{fs_error("Could not read chat store.", text.error())};
  auto index = index_chat_store(text.value());
  if (!index) return Err{store_text_error(index.error())};
  cache.file = file;
  cache.fd = std::move(fd);
  cache.stamp = stamp_of(held);
  cache.index = std::move(index).take();
  write_store_summary(dir, cache.stamp, cache.index);
  return {};
}

TResult<ChatSession> read_stored_chat(const ChatStoreCache& cache, std::size_t position) {
  // A position outside the held index throws std::out_of_range.
  const ChatIndexEntry& e = cache.index.sessions.at(position);
  std::string text(e.length, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    // pread leaves the shared descriptor's position untouched; after a short read the loop
    // continues at the chat's offset plus what it already has.
    ssize_t n = ::pread(cache.fd.get(), text.data() + got, text.size() - got, static_cast<off_t>(e.offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Err{fs_error("Could not read chat store.", n < 0 ? errno_message(errno) : "unexpected end of file")};
    got += static_cast<std::size_t>(n);
  }
  auto chat = parse_chat_session(text);
  if (!chat) return Err{fs_error("Chat store file is corrupted.", chat.error())};
  return std::move(chat).take();
}

// A slot without a held position must point to a chat. The new index is built beside the old one,
// which stays in use until the file is in place.
TResult<void> write_store(ChatStoreCache& cache, const fs::path& dir, std::uint32_t version,
                          const std::optional<std::string>& active_id, const std::vector<StoreSlot>& chats) {
  TRY(make_store_dir(dir));
  ChatStoreIndex next{version, active_id, {}, true};
  Pieces out;
  out.text(chat_store_head(version, active_id));
  if (chats.empty()) out.text(kNoSessions);
  for (std::size_t k = 0; k < chats.size(); ++k) {
    const std::string_view joint = k == 0 ? kSessionsOpen : kSessionSeparator;
    const StoreSlot& slot = chats[k];
    ChatIndexEntry entry;
    if (slot.held && cache.index.sessions.at(*slot.held).canonical) {
      entry = cache.index.sessions[*slot.held];
      const std::string_view held_joint = *slot.held == 0 ? kSessionsOpen : kSessionSeparator;
      // The bytes before the chat in the held file are this very joint: copied with it.
      if (entry.joined && held_joint == joint && out.ends_at_held(entry.offset - joint.size())) {
        out.held(entry.offset - joint.size(), joint.size() + entry.length);
      } else {
        out.text(joint);
        out.held(entry.offset, entry.length);
      }
    } else {
      std::string body;
      // A held chat whose text is not in the writer's form is decoded and written afresh; its
      // listing fields carry over from the index, while offset, length and flags are set anew.
      if (slot.held) {
        entry = cache.index.sessions[*slot.held];
        body = chat_session_text(TRY(read_stored_chat(cache, *slot.held)));
      } else {
        const ChatSession& c = *slot.chat;
        entry = ChatIndexEntry{c.id, c.title, c.created_at, c.updated_at, to_summary(c).preview};
        body = chat_session_text(c);
      }
      entry.length = body.size();
      out.text(joint);
      out.text(body);
    }
    // The chat is the last thing added, so its start is the size minus its length: after 50 bytes
    // of head, a 6-byte joint and a 200-byte chat, 256 - 200 = 56.
    entry.offset = out.size() - entry.length;
    entry.canonical = entry.joined = true;
    next.sessions.push_back(std::move(entry));
  }
  if (!chats.empty()) out.text(kSessionsClose);

  const fs::path file = store_file_path(dir);
  // Ranges are read from the old descriptor while the new file is written, so the cache must keep
  // it until this call returns. With no held ranges it is not read at all.
  auto fd = replace_file_atomic(file, [&](int to) { return out.write(cache.fd.get(), to); });
  if (!fd) return Err{fs_error("Could not save chat store.", fd.error())};
  // Stamped after the rename, which can alter the change time; an earlier stamp could fail to
  // match at the next refresh.
  struct stat st {};
  ::fstat(fd->get(), &st);
  cache.file = file;
  cache.fd = std::move(fd).take();
  cache.stamp = stamp_of(st);
  cache.index = std::move(next);
  write_store_summary(dir, cache.stamp, cache.index);
  return {};
}

TResult<fs::path> set_aside_store_file(ChatStoreCache& cache, const fs::path& dir, std::string_view stamp) {
  const fs::path file = store_file_path(dir);
  const std::string base = file.filename().string() + ".damaged-" + std::string(stamp);
  // Tries the plain name, then suffixes -2 to -999; only a taken name leads to another try, any
  // other error ends the search.
  for (int n = 1; n < 1000; ++n) {
    fs::path kept = dir / (n == 1 ? base : base + "-" + std::to_string(n));
    int e = rename_no_replace(file, kept);
    if (e == EEXIST) continue;
    if (e != 0) return Err{fs_error("Could not set the chat store aside.", errno_message(e))};
    sync_dir(dir);
    cache.file = file;
    cache.fd = Fd();
    cache.stamp = {};
    cache.index = ChatStoreIndex{};
    return kept;
  }
  return Err{fs_error("Could not set the chat store aside.", "every name for the kept file is taken")};
}

}  // namespace tavrin
