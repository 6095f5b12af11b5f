/*
 * Carries out the chat operations on an index of the store file instead of on the parsed store.
 * Each operation that goes through open_store holds the cache's lock until it returns, with the
 * index refreshed first. A change is expressed as a list of slots, each naming either a chat
 * already in the file by its index position or a new chat by pointer, and the list is handed to
 * write_store. Positions and pointers must stay valid until that write, so the chats pointed to
 * live in the operation's own frame. load_store, save_store and the functions taking a ChatStore
 * work on whole records without the cache.
 */
#include "storage/chat_history.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <mutex>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "storage/chat_history_codec.h"
#include "storage/chat_store_file.h"

namespace tavrin {
namespace {

constexpr const char* kNewChatTitle = "New chat";
constexpr const char* kWelcomeText =
    "Hey \xE2\x80\x94 I'm Tavrin \xF0\x9F\xA6\x99 I watch your active window and clipboard, run safe shell "
    "commands, and help you automate. What's on your mind?";

TavrinError not_found(const std::string& id) { return internal_error("Chat session not found: " + id); }

// Everything before the first line feed, without a carriage return right before it.
std::string_view first_line(std::string_view text) {
  // Callers trim the text first, so a blank first line does not turn up here. "abc\r\ndef" gives
  // "abc"; a lone carriage return does not end the line.
  auto nl = text.find('\n');
  if (nl == std::string_view::npos) return text;
  auto line = text.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The line, cut to `max` characters with "…" when longer.
std::string cut(std::string_view line, std::size_t max) {
  if (char_count(line) <= max) return std::string(line);
  // The ellipsis comes on top of `max`: with 48, a line of 48 characters stays as it is and one of
  // 49 becomes 48 plus "…".
  return truncate_chars(line, max) + "\xE2\x80\xA6";
}

bool has_chat(const ChatStore& store, const std::string& id) {
  return std::any_of(store.sessions.begin(), store.sessions.end(), [&](const ChatSession& c) { return c.id == id; });
}

// A new chat whose id no stored chat has: "chat-{seconds}", then "-2", "-3", ...
ChatSession new_chat(const std::function<bool(const std::string&)>& taken, const UnixClock& clock) {
  std::string base = "chat-" + std::to_string(unix_seconds_now(clock));
  std::string id = base;
  // At second 500 the ids tried are "chat-500", "chat-500-2", "chat-500-3", until `taken` says no.
  for (int n = 2; taken(id); ++n) id = base + "-" + std::to_string(n);
  // A second reading of the clock, so the timestamps can be later than the seconds in the id; do
  // not derive one from the other.
  std::uint64_t now = unix_seconds_now(clock);
  return ChatSession{std::move(id), kNewChatTitle, now, now, default_welcome_messages()};
}

// The cache, locked and up to date with the store in chats_dir().
struct OpenStore {
  fs::path dir;
  std::unique_lock<std::mutex> lock;
  ChatStoreCache& cache;
  const ChatStoreIndex& index() const { return cache.index; }
};

TResult<OpenStore> open_store(ChatStoreCache& cache) {
  auto dir = TRY(chats_dir());
  // The lock comes before refresh_store, which works on the shared cache; if the refresh fails,
  // the early return releases it.
  std::unique_lock lock(cache.mu);
  TRY(refresh_store(cache, dir));
  return OpenStore{std::move(dir), std::move(lock), cache};
}

// The first match wins when ids repeat. The position also fits the list from held_slots as long as
// nothing has been inserted or erased there.
std::optional<std::size_t> position_of(const ChatStoreIndex& index, const std::string& id) {
  for (std::size_t i = 0; i < index.sessions.size(); ++i)
    if (index.sessions[i].id == id) return i;
  return std::nullopt;
}

bool indexed(const ChatStoreIndex& index, const std::string& id) { return position_of(index, id).has_value(); }

// Every stored chat, as it is.
std::vector<StoreSlot> held_slots(const ChatStoreIndex& index) {
  std::vector<StoreSlot> slots;
  // Room for one more, since creating a chat appends a slot. Slot i stands for index entry i,
  // which save and delete rely on.
  slots.reserve(index.sessions.size() + 1);
  for (std::size_t i = 0; i < index.sessions.size(); ++i) slots.push_back({i, nullptr});
  return slots;
}

// Refers into the index or into the slot's chat, so copy the id if it is needed after either
// changes.
const std::string& slot_id(const ChatStoreIndex& index, const StoreSlot& slot) {
  return slot.held ? index.sessions[*slot.held].id : slot.chat->id;
}

// A store without chats gets a new one, which becomes the active chat (as
// ensure_default_session does for a whole store); `fresh` holds it.
void add_default_if_empty(std::vector<StoreSlot>& slots, std::optional<ChatSession>& fresh,
                          std::optional<std::string>& active, const UnixClock& clock) {
  if (!slots.empty()) return;
  fresh = new_chat([](const std::string&) { return false; }, clock);
  // The slot points into `fresh`, so the caller must keep `fresh` alive and unassigned until the
  // store is written.
  slots.push_back({std::nullopt, &*fresh});
  active = fresh->id;
}

// Writes the store unless the file already holds exactly what would be written.
TResult<void> write_if_changed(OpenStore& s, const std::optional<std::string>& active_id,
                               const std::vector<StoreSlot>& slots, bool changed) {
  const ChatStoreIndex& index = s.index();
  // `changed` is the caller's word that a slot holds a chat the file lacks. Without it, a write
  // still happens when there is no open file, when the active id differs or when the indexed text
  // is not canonical.
  if (!changed && s.cache.fd.valid() && active_id == index.active_id && index.canonical()) return {};
  return write_store(s.cache, s.dir, index.version, active_id, slots);
}

}  // namespace

TResult<fs::path> chats_dir() {
  auto data = app_data_dir();
  if (!data) return Err{fs_error("Could not resolve app data directory.", data.error())};
  return data.value() / "chats";
}

TResult<ChatStore> load_store(const fs::path& dir) {
  TRY(make_store_dir(dir));
  auto text = TRY(read_store_text(dir));
  if (!text) return ChatStore{};
  auto store = parse_chat_store(*text);
  if (!store) return Err{store_text_error(store.error())};
  return std::move(store).take();
}

// Goes straight to the file, without a ChatStoreCache or its lock.
TResult<void> save_store(const fs::path& dir, const ChatStore& store) {
  TRY(make_store_dir(dir));
  auto st = write_file_atomic(store_file_path(dir), chat_store_text(store));
  if (!st) return Err{fs_error("Could not save chat store.", st.error())};
  return {};
}

// As an assistant message it serves as the preview of an unused chat, while chat_title passes over
// it and keeps "New chat".
std::vector<StoredChatMessage> default_welcome_messages() {
  return {StoredChatMessage{"assistant", kWelcomeText, std::nullopt, std::nullopt}};
}

ChatSession new_chat_session(const ChatStore& store, const UnixClock& clock) {
  return new_chat([&](const std::string& id) { return has_chat(store, id); }, clock);
}

void ensure_default_session(ChatStore& store, const UnixClock& clock) {
  // A store that has chats but no active id is left alone here; get_chat_store is what picks one
  // in that case.
  if (!store.sessions.empty()) return;
  store.sessions.push_back(new_chat_session(store, clock));
  store.active_id = store.sessions.back().id;
}

std::string chat_title(const std::vector<StoredChatMessage>& messages) {
  for (const auto& m : messages) {
    if (m.role != "user") continue;
    // Trimming before taking the first line keeps leading blank lines from giving an empty title:
    // "\n\n Fix build\nlog" gives "Fix build".
    auto text = trim(m.text);
    if (!text.empty()) return cut(first_line(text), kTitleMaxChars);
  }
  return kNewChatTitle;
}

ChatSessionSummary to_summary(const ChatSession& chat) {
  std::string preview;
  // Walks from the newest message back, and unlike chat_title accepts the assistant's words too.
  // Blank messages and other roles are passed over; if nothing is left, the preview is empty.
  for (auto m = chat.messages.rbegin(); m != chat.messages.rend(); ++m) {
    if (m->role != "user" && m->role != "assistant") continue;
    auto text = trim(m->text);
    if (text.empty()) continue;
    preview = cut(first_line(text), kPreviewMaxChars);
    break;
  }
  return ChatSessionSummary{chat.id, chat.title, chat.updated_at, std::move(preview)};
}

TResult<ChatStoreState> get_chat_store(ChatStoreCache& cache, const UnixClock& clock, bool with_active) {
  auto s = TRY(open_store(cache));
  std::vector<StoreSlot> slots = held_slots(s.index());
  std::optional<std::string> active = s.index().active_id;
  std::optional<ChatSession> fresh;
  add_default_if_empty(slots, fresh, active, clock);
  // Without a recorded active chat the first slot is taken, the oldest chat, as slots are in
  // creation order. The step above guarantees that there is one.
  if (!active) active = slot_id(s.index(), slots.front());
  TRY(write_if_changed(s, active, slots, fresh.has_value()));
  // Built from the index after the write, not from the slots, so the listing describes the store
  // as it now stands.
  ChatStoreState state{s.index().active_id, {}, std::nullopt};
  state.sessions.reserve(s.index().sessions.size());
  for (const auto& e : s.index().sessions) state.sessions.push_back({e.id, e.title, e.updated_at, e.preview});
  // Being stable, the sort keeps chats updated in the same second in creation order.
  std::stable_sort(state.sessions.begin(), state.sessions.end(),
                   [](const ChatSessionSummary& a, const ChatSessionSummary& b) { return a.updated_at > b.updated_at; });
  // The position is looked up in the index, because state.sessions has just been reordered. An
  // active id that no chat has leaves `active` empty.
  if (auto at = with_active && state.active_id ? position_of(s.index(), *state.active_id) : std::nullopt)
    if (auto chat = read_stored_chat(s.cache, *at); chat.ok()) state.active = std::move(chat).take();
  return state;
}

TResult<ChatSession> load_chat_session(ChatStoreCache& cache, const std::string& id) {
  auto s = TRY(open_store(cache));
  auto at = position_of(s.index(), id);
  if (!at) return Err{not_found(id)};
  return read_stored_chat(s.cache, *at);
}

TResult<ChatSessionSummary> save_chat_session(ChatStoreCache& cache, const std::string& id,
                                              std::vector<StoredChatMessage> messages, const UnixClock& clock) {
  auto s = TRY(open_store(cache));
  std::uint64_t now = unix_seconds_now(clock);
  std::string title = chat_title(messages);
  auto at = position_of(s.index(), id);
  if (!at) return Err{not_found(id)};
  // Only the id and creation time survive; title, update time and messages are replaced, the title
  // being worked out anew from the messages given.
  ChatSession chat{id, std::move(title), s.index().sessions[*at].created_at, now, std::move(messages)};
  std::vector<StoreSlot> slots = held_slots(s.index());
  // Replacing the slot in place keeps the chat's position, and with it the creation order.
  slots[*at] = {std::nullopt, &chat};
  ChatSessionSummary summary = to_summary(chat);
  // Passing `id` as the active id means that saving a chat also activates it.
  TRY(write_store(s.cache, s.dir, s.index().version, id, slots));
  return summary;
}

TResult<ChatSession> create_chat_session(ChatStoreCache& cache, const UnixClock& clock) {
  auto s = TRY(open_store(cache));
  ChatSession chat = new_chat([&](const std::string& id) { return indexed(s.index(), id); }, clock);
  std::vector<StoreSlot> slots = held_slots(s.index());
  // New chats go to the end, which is what keeps the list in creation order.
  slots.push_back({std::nullopt, &chat});
  TRY(write_store(s.cache, s.dir, s.index().version, chat.id, slots));
  return chat;
}

TResult<ChatSession> delete_chat_session(ChatStoreCache& cache, const std::string& id, const UnixClock& clock) {
  auto s = TRY(open_store(cache));
  auto at = position_of(s.index(), id);
  if (!at) return Err{not_found(id)};
  std::vector<StoreSlot> slots = held_slots(s.index());
  slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(*at));
  std::optional<std::string> active = s.index().active_id;
  std::optional<ChatSession> fresh;
  // Deleting the last chat leaves no slots, so a new chat takes its place and replaces the deleted
  // id as the active one.
  add_default_if_empty(slots, fresh, active, clock);
  if (!active) return Err{internal_error("No active chat session.")};
  // The most recently created remaining chat takes over, but only if the deleted one was active.
  // With A, B and C, deleting an active C activates B; deleting A while B is active changes
  // nothing.
  if (*active == id) active = slot_id(s.index(), slots.back());
  auto shown = std::find_if(slots.begin(), slots.end(),
                            [&](const StoreSlot& slot) { return slot_id(s.index(), slot) == *active; });
  if (shown == slots.end()) return Err{internal_error("Active chat session is missing from store.")};
  // Read before the write, because slot positions refer to the index as it is now, and so that a
  // chat that cannot be read fails the deletion while the file is still untouched.
  ChatSession result = shown->held ? TRY(read_stored_chat(s.cache, *shown->held)) : *shown->chat;
  TRY(write_store(s.cache, s.dir, s.index().version, active, slots));
  return result;
}

TResult<void> set_active_chat_session(ChatStoreCache& cache, const std::string& id) {
  auto s = TRY(open_store(cache));
  if (!indexed(s.index(), id)) return Err{not_found(id)};
  // No slot changes, so activating the chat that is already active leaves a canonical file alone.
  return write_if_changed(s, id, held_slots(s.index()), false);
}

TResult<fs::path> set_aside_damaged_store(ChatStoreCache& cache, const UnixClock& clock) {
  auto dir = TRY(chats_dir());
  // Locks by hand instead of calling open_store, which would return the very refresh error that
  // this operation needs to see.
  std::unique_lock lock(cache.mu);
  // A refresh that succeeds means the store is readable, so it is refused here; the rename goes
  // ahead only after a failure.
  if (refresh_store(cache, dir)) return Err{fs_error("The chat store is not damaged; it was left as it is.")};
  std::time_t now = static_cast<std::time_t>(unix_seconds_now(clock));
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  return set_aside_store_file(cache, dir, stamp);
}

}  // namespace tavrin
