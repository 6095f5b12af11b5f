/*
 * Saves a store's index as compact JSON beside the store and gives it back only for the file
 * version it was made from. The writer puts the file's stamp next to the index; the reader demands
 * an equal stamp, then checks types and byte ranges, since the offsets are later used to read and
 * copy parts of the store. Anything amiss yields no index, and the caller then indexes the store
 * itself.
 */
#include "storage/chat_store_summary.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/json.h"

namespace tavrin {
namespace {

// Raise this when the keys or the order within an entry change, so that summaries in the former
// layout are ignored.
constexpr int kSummaryForm = 1;

// Used for both writing and comparing, so the order of the five values matters only in that it is
// the same on both sides.
OJson stamp_json(const FileStamp& s) {
  return OJson::array({static_cast<std::uint64_t>(s.dev), static_cast<std::uint64_t>(s.ino),
                       static_cast<std::int64_t>(s.size), s.mtime_ns, s.ctime_ns});
}

bool is_text(const OJson& v) { return v.is_string(); }
bool is_count(const OJson& v) { return v.is_number_unsigned(); }

// One chat: [id, title, created_at, updated_at, preview, offset, length, canonical, joined].
std::optional<ChatIndexEntry> entry_of(const OJson& v) {
  // The size is checked before the elements are indexed, and their types before they are converted
  // below.
  if (!v.is_array() || v.size() != 9) return std::nullopt;
  if (!is_text(v[0]) || !is_text(v[1]) || !is_count(v[2]) || !is_count(v[3]) || !is_text(v[4]) || !is_count(v[5]) ||
      !is_count(v[6]) || !v[7].is_boolean() || !v[8].is_boolean()) {
    return std::nullopt;
  }
  // Filled by position: the order must match both ChatIndexEntry's fields and the array built in
  // store_summary_text.
  return ChatIndexEntry{v[0].get<std::string>(),   v[1].get<std::string>(),   v[2].get<std::uint64_t>(),
                        v[3].get<std::uint64_t>(), v[4].get<std::string>(),   v[5].get<std::uint64_t>(),
                        v[6].get<std::uint64_t>(), v[7].get<bool>(),          v[8].get<bool>()};
}

}  // namespace

fs::path store_summary_path(const fs::path& dir) { return dir / "store.summary.json"; }

std::string store_summary_text(const FileStamp& stamp, const ChatStoreIndex& index) {
  OJson sessions = OJson::array();
  for (const auto& e : index.sessions) {
    sessions.push_back(OJson::array({e.id, e.title, e.created_at, e.updated_at, e.preview, e.offset, e.length,
                                     e.canonical, e.joined}));
  }
  OJson o = OJson::object();
  o["form"] = kSummaryForm;
  o["store"] = stamp_json(stamp);
  o["version"] = index.version;
  // Written as null when absent, because the reader requires the key.
  o["active_id"] = index.active_id ? OJson(*index.active_id) : OJson(nullptr);
  o["frame_canonical"] = index.frame_canonical;
  o["sessions"] = std::move(sessions);
  return dump_compact(o);
}

std::optional<ChatStoreIndex> parse_store_summary(std::string_view text, const FileStamp& stamp) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::nullopt;
  const OJson& o = parsed.value();
  if (!o.is_object()) return std::nullopt;
  auto field = [&](const char* key) -> const OJson* {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
  };
  const OJson *form = field("form"), *store = field("store"), *version = field("version"),
              *active = field("active_id"), *frame = field("frame_canonical"), *sessions = field("sessions");
  if (!form || *form != kSummaryForm || !store || *store != stamp_json(stamp)) return std::nullopt;
  // Compared at 64 bits before narrowing; otherwise 4294967297 would turn into version 1.
  if (!version || !is_count(*version) || version->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
  if (!active || !(active->is_null() || is_text(*active)) || !frame || !frame->is_boolean()) return std::nullopt;
  if (!sessions || !sessions->is_array()) return std::nullopt;

  ChatStoreIndex index;
  index.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  if (active->is_string()) index.active_id = active->get<std::string>();
  index.frame_canonical = frame->get<bool>();
  index.sessions.reserve(sessions->size());
  // Every chat's text lies inside the file, after the one before it.
  const auto size = static_cast<std::uint64_t>(stamp.size);
  std::uint64_t end = 0;
  for (const auto& v : *sessions) {
    auto e = entry_of(v);
    // With a size of 1000 and a previous end of 500, an offset of 450 overlaps and is refused, and
    // so is 150 bytes at 900, since only 100 remain. Subtracting instead of adding keeps a huge
    // length from wrapping round, and testing the offset against the size first keeps the
    // subtraction from going below zero.
    if (!e || e->length == 0 || e->offset < end || e->offset > size || e->length > size - e->offset) return std::nullopt;
    end = e->offset + e->length;
    index.sessions.push_back(std::move(*e));
  }
  return index;
}

std::optional<ChatStoreIndex> read_store_summary(const fs::path& dir, const FileStamp& stamp) {
  std::error_code ec;
  // A missing file, a folder or a failed lookup all count as no summary.
  if (!fs::is_regular_file(store_summary_path(dir), ec)) return std::nullopt;
  auto text = read_file(store_summary_path(dir));
  if (!text) return std::nullopt;
  return parse_store_summary(text.value(), stamp);
}

void write_store_summary(const fs::path& dir, const FileStamp& stamp, const ChatStoreIndex& index) {
  if (!write_file_atomic(store_summary_path(dir), store_summary_text(stamp, index))) {
    // A summary that could not be replaced must not describe a later store by chance.
    std::error_code ec;
    fs::remove(store_summary_path(dir), ec);
  }
}

}  // namespace tavrin
