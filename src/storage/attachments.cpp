/*
 * Copies picked files into a staging folder, turns staged copies into prompt text and deletes them
 * again. stage_chat_attachments cleans each name, derives an id from list position and size, and
 * leaves the copying and the settling of name clashes to copy_into_staging. The records it returns
 * carry the staged paths, the form of path that format_attachments_for_prompt and
 * remove_staged_attachments act on. Both resolve the folder and the path before comparing them,
 * since a link on either side would make a plain comparison meaningless. Nothing is kept in memory
 * between calls; the folder on disk is the shared state.
 */
#include "storage/attachments.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/atomic_file.h"
#include "core/fd.h"
#include "core/paths.h"
#include "core/text.h"

namespace tavrin {
namespace {

// Bytes moved per read. Buffers of this size live on the stack, and same_content holds two at once
// (128 KiB), so raising it raises stack use as well.
constexpr std::size_t kChunk = 64 * 1024;

// The last component of a path that names something; none for "/", "." or "…/..".
std::optional<std::string> final_component(std::string_view path) {
  // Moves on only for parts that name something, so "a/b/./" gives "b". A ".." does count as a
  // part: "a/b/.." ends on it and gives none instead of "b".
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // With `<=` the loop runs once more when a slash ends the path; the part is then empty, find
  // returns npos and the loop stops.
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") last = part;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

// The part after the last "."; empty when there is no "." or the only one comes first.
std::string_view extension_of(std::string_view name) {
  // "archive.tar.gz" gives "gz", ".profile" gives nothing because its only "." is at 0, and
  // "notes." gives an empty view, as substr may start at the very end.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// The fully resolved location of an existing path.
std::optional<fs::path> resolve(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // Given a null buffer, realpath allocates the result itself, so it must be released with free
  // once copied. It fails for a path that does not exist, which callers see as none.
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  fs::path out(r);
  std::free(r);
  return out;
}


// The staging folder in the same resolved form as the paths compared with it. None when the folder
// does not exist yet; format_attachments_for_prompt then inlines nothing and
// remove_staged_attachments deletes nothing.
std::optional<fs::path> resolved_staging_dir() {
  auto dir = staging_dir();
  if (!dir) return std::nullopt;
  return resolve(dir.value().string());
}

// Up to `limit` bytes of the file from its start.
Result<std::string> read_prefix(const fs::path& path, std::size_t limit) {
  Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Err{errno_message(errno)};
  std::string out;
  char buf[kChunk];
  // One read may return fewer bytes than asked for, so reading goes on to the limit or the end of
  // the file.
  while (out.size() < limit) {
    ssize_t n = ::read(in.get(), buf, std::min(sizeof buf, limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{errno_message(errno)};
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Whether the file at `path` (not a link) holds exactly the bytes of `source`.
bool same_content(const fs::path& path, int source, std::uint64_t size) {
  Fd other(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!other.valid() || ::fstat(other.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) != size) return false;
  char a[kChunk], b[kChunk];
  for (off_t at = 0;;) {
    // pread takes its own offset and leaves that of `source` at 0, so copy_into_staging can still
    // copy the whole file from the same descriptor after a mismatch.
    ssize_t n = ::pread(source, a, sizeof a, at);
    // Any failed read counts as different content; the cost is one more copy under the next
    // counter.
    if (n < 0) return false;
    if (n == 0) return true;
    ssize_t m = ::pread(other.get(), b, static_cast<std::size_t>(n), at);
    if (m != n || std::memcmp(a, b, static_cast<std::size_t>(n)) != 0) return false;
    at += n;
  }
}

// Copies from the current offset of `from` to its end. It closes neither descriptor;
// copy_into_staging owns both.
Status copy_all(int from, int to) {
  char buf[kChunk];
  for (;;) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{errno_message(errno)};
    if (n == 0) return {};
    TRY(write_all_fd(to, std::string_view(buf, static_cast<std::size_t>(n))));
  }
}

// Copies `source` into the staging folder under "{id}_{name}" and returns the id used.
// A name already taken by a file with the same bytes is reused as it is; one taken by
// a different file moves on to "{id}-2_{name}", "{id}-3_{name}", … so nothing staged
// earlier is ever replaced.
Result<std::pair<std::string, fs::path>> copy_into_staging(const fs::path& staging, const std::string& source,
                                                          const std::string& base_id, const std::string& name,
                                                          std::uint64_t size) {
  // Takes the error code as an argument, so errno is read before the string building can change
  // it.
  auto failed = [&](int err) { return Err{"Failed to copy " + name + ": " + errno_message(err)}; };
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return failed(errno);
  // A turn either returns or finds a different file under the name. With base id "0_12" the ids
  // tried are "0_12", "0_12-2", "0_12-3" and so on.
  for (int n = 1;; ++n) {
    std::string id = n == 1 ? base_id : base_id + "-" + std::to_string(n);
    fs::path target = staging / (id + "_" + name);
    // O_EXCL makes the check for an existing name and the creation one step, and also refuses a
    // link at that name, so the write cannot land in something that was there before. Mode 0600
    // limits the copy to its owner.
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0 && errno == EEXIST) {
      if (same_content(target, in.get(), size)) return std::pair{id, target};
      continue;
    }
    if (out < 0) return failed(errno);
    Fd guard(out);
    auto st = copy_all(in.get(), out);
    // Data is flushed to disk before success is reported. A copy that fails here or in copy_all is
    // unlinked, because a partial file left under this name would push a retry on to the next
    // counter.
    if (st && ::fsync(out) != 0) st = Err{errno_message(errno)};
    if (!st) {
      ::unlink(target.c_str());
      return Err{"Failed to copy " + name + ": " + st.error()};
    }
    return std::pair{id, target};
  }
}

// One decimal, in units of 1024 bytes: 1536 gives "1.5" and 10 gives "0.0".
std::string kb_text(std::uint64_t size) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(size) / 1024.0);
  return buf;
}

}  // namespace

MimeKind mime_for_ext(std::string_view ext) {
  // Full lower-casing; the only non-ASCII character that lower-cases into the table's
  // letters is the Kelvin sign (to "k").
  std::string lower;
  for (char32_t c : utf8_decode(ext)) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    if (c == 0x212A) c = 'k';
    append_utf8(lower, c);
  }
  struct Row {
    const char* ext;
    const char* mime;
    const char* kind;
  };
  static const Row rows[] = {
      {"png", "image/png", "image"},        {"jpg", "image/jpeg", "image"},
      {"jpeg", "image/jpeg", "image"},      {"gif", "image/gif", "image"},
      {"webp", "image/webp", "image"},      {"heic", "image/heic", "image"},
      {"pdf", "application/pdf", "file"},   {"txt", "text/plain", "text"},
      {"md", "text/plain", "text"},         {"markdown", "text/plain", "text"},
      {"csv", "text/csv", "text"},          {"json", "application/json", "text"},
      {"xml", "application/xml", "text"},   {"htm", "text/html", "text"},
      {"html", "text/html", "text"},
  };
  for (const auto& r : rows) {
    if (lower == r.ext) return {r.mime, r.kind};
  }
  // Unlisted and empty extensions end here; the prompt formatter names such files but does not
  // inline them.
  return {"application/octet-stream", "file"};
}

std::string sanitize_attachment_name(std::string_view name) {
  std::string out;
  for (char32_t c : utf8_decode(name)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    // One byte goes out per decoded character, not per input byte: "mon été.txt" becomes
    // "mon__t_.txt". Slashes are replaced too, so the result stays a single path component.
    out.push_back(keep ? static_cast<char>(c) : '_');
  }
  return out;
}

Result<fs::path> staging_dir() {
  auto data = app_data_dir();
  if (!data) return Err{"app data dir: " + data.error()};
  return data.value() / "chat-staging";
}

Result<std::vector<ChatAttachment>> stage_chat_attachments(const std::vector<std::string>& source_paths) {
  std::vector<ChatAttachment> out;
  if (source_paths.empty()) return out;
  if (source_paths.size() > kMaxAttachmentsPerStaging) {
    return Err{"Attach at most " + std::to_string(kMaxAttachmentsPerStaging) + " files at once."};
  }
  auto staging = TRY(staging_dir());
  TRY(ensure_dir(staging));
  // A skipped source still uses up its index. With a folder at position 0 and a 120-byte "a b.txt"
  // at position 1, the id is "1_120" and the copy is named "1_120_a_b.txt".
  for (std::size_t index = 0; index < source_paths.size(); ++index) {
    const std::string& source = source_paths[index];
    struct stat st {};
    // stat follows links, so a link to a regular file is staged as the file it points to; folders,
    // devices and missing paths are passed over without an error.
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    auto size = static_cast<std::uint64_t>(st.st_size);
    std::string name = sanitize_attachment_name(final_component(source).value_or("attachment"));
    MimeKind mk = mime_for_ext(extension_of(name));
    std::string base_id = std::to_string(index) + "_" + std::to_string(size);
    auto [id, staged] = TRY(copy_into_staging(staging, source, base_id, name, size));
    out.push_back(ChatAttachment{std::move(id), std::move(name), utf8_lossy(staged.string()), std::move(mk.mime),
                                 std::move(mk.kind), size});
  }
  return out;
}

Result<std::string> format_attachments_for_prompt(const std::vector<std::string>& paths) {
  if (paths.empty()) return std::string();
  std::optional<fs::path> staging = resolved_staging_dir();
  std::string out = "--- Attached files ---";
  for (const std::string& path : paths) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) continue;
    // Heading and MIME type come from the name in the path as given, while size and content come
    // from the resolved file.
    std::string name = final_component(path).value_or("attachment");
    std::optional<fs::path> real = resolve(path);
    if (!real || !staging || !path_below(*real, *staging)) {
      out += "\n\n### " + utf8_lossy(name) + "\n" + std::string(kNotStagedNote);
      continue;
    }
    if (::stat(real->c_str(), &st) != 0) return Err{errno_message(errno)};
    auto size = static_cast<std::uint64_t>(st.st_size);
    MimeKind mk = mime_for_ext(extension_of(name));
    std::string part = "\n### " + utf8_lossy(name) + " (" + mk.mime + ", " + kb_text(size) + " KB)\n";
    bool text_like = mk.mime.rfind("text/", 0) == 0 || mk.mime.find("json") != std::string::npos ||
                     mk.mime.find("xml") != std::string::npos || mk.kind == "text";
    if (mk.kind == "image") {
      part += "[Image attached \xE2\x80\x94 describe or analyze based on the user's message; vision may be limited on "
              "this model.]";
    } else if (text_like) {
      // One byte beyond the limit is requested to tell a full file from a cut one: 48000 bytes
      // come back whole, 48001 mean truncation. The cut counts bytes and may split a character, so
      // utf8_lossy runs after it.
      auto bytes = TRY(read_prefix(*real, kPromptInlineMaxBytes + 1));
      bool truncated = bytes.size() > kPromptInlineMaxBytes;
      if (truncated) bytes.resize(kPromptInlineMaxBytes);
      part += "```\n" + utf8_lossy(bytes) + (truncated ? "\n\xE2\x80\xA6(file truncated)" : "") + "\n```";
    } else {
      part += "[Binary file attached \xE2\x80\x94 content not inlined.]";
    }
    // Each part opens with its own line feed; this second one gives the blank line that the
    // not-staged branch writes as "\n\n".
    out += "\n" + part;
  }
  // When every path was missing, the result is still the opening and closing lines, not an empty
  // string.
  out += "\n\n--- End attachments ---";
  return out;
}

void remove_staged_attachments(const std::vector<std::string>& paths) {
  std::optional<fs::path> staging = resolved_staging_dir();
  if (!staging) return;
  for (const std::string& path : paths) {
    // The resolved target is what gets checked and unlinked, not the path as given. Missing paths
    // and anything but regular files are passed over, and a failed unlink is not reported.
    std::optional<fs::path> real = resolve(path);
    struct stat st {};
    if (!real || ::stat(real->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (path_below(*real, *staging)) ::unlink(real->c_str());
  }
}

OJson to_json(const ChatAttachment& a) {
  OJson o = OJson::object();
  o["id"] = a.id;
  o["name"] = a.name;
  o["path"] = a.path;
  o["mime"] = a.mime;
  o["kind"] = a.kind;
  o["sizeBytes"] = a.size_bytes;
  return o;
}

}  // namespace tavrin
