#include "storage/chat_history.h"

#include <sys/stat.h>

#include <algorithm>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "storage/chat_history_codec.h"

namespace tavrin {
namespace {

constexpr const char* kStoreFile = "store.json";
constexpr const char* kNewChatTitle = "New chat";
constexpr const char* kWelcomeText =
    "Hey \xE2\x80\x94 I'm Tavrin \xF0\x9F\xA6\x99 I watch your active window and clipboard, run safe shell "
    "commands, and help you automate. What's on your mind?";

TavrinError not_found(const std::string& id) { return internal_error("Chat session not found: " + id); }

TResult<void> make_dir(const fs::path& dir) {
  auto st = ensure_dir(dir);
  if (!st) return Err{fs_error("Could not create chat storage directory.", st.error())};
  return {};
}

// Everything before the first line feed, without a carriage return right before it.
std::string_view first_line(std::string_view text) {
  auto nl = text.find('\n');
  if (nl == std::string_view::npos) return text;
  auto line = text.substr(0, nl);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The line, cut to `max` characters with "…" when longer.
std::string cut(std::string_view line, std::size_t max) {
  if (char_count(line) <= max) return std::string(line);
  return truncate_chars(line, max) + "\xE2\x80\xA6";
}

ChatSession* find_chat(ChatStore& store, const std::string& id) {
  for (auto& c : store.sessions) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

bool has_chat(const ChatStore& store, const std::string& id) {
  return std::any_of(store.sessions.begin(), store.sessions.end(), [&](const ChatSession& c) { return c.id == id; });
}

TResult<std::pair<fs::path, ChatStore>> open_store() {
  auto dir = TRY(chats_dir());
  auto store = TRY(load_store(dir));
  return std::pair{std::move(dir), std::move(store)};
}

}  // namespace

TResult<fs::path> chats_dir() {
  auto data = app_data_dir();
  if (!data) return Err{fs_error("Could not resolve app data directory.", data.error())};
  return data.value() / "chats";
}

TResult<ChatStore> load_store(const fs::path& dir) {
  TRY(make_dir(dir));
  fs::path file = dir / kStoreFile;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return ChatStore{};
  auto bytes = read_file(file);
  if (!bytes) return Err{fs_error("Could not read chat store.", bytes.error())};
  auto store = parse_chat_store(bytes.value());
  if (!store) {
    const char* message = store.error().not_utf8 ? "Could not read chat store." : "Chat store file is corrupted.";
    return Err{fs_error(message, store.error().what)};
  }
  return std::move(store).take();
}

TResult<void> save_store(const fs::path& dir, const ChatStore& store) {
  TRY(make_dir(dir));
  auto st = write_file_atomic(dir / kStoreFile, chat_store_text(store));
  if (!st) return Err{fs_error("Could not save chat store.", st.error())};
  return {};
}

std::vector<StoredChatMessage> default_welcome_messages() {
  return {StoredChatMessage{"assistant", kWelcomeText, std::nullopt, std::nullopt}};
}

ChatSession new_chat_session(const ChatStore& store, const UnixClock& clock) {
  std::string base = "chat-" + std::to_string(unix_seconds_now(clock));
  std::string id = base;
  for (int n = 2; has_chat(store, id); ++n) id = base + "-" + std::to_string(n);
  std::uint64_t now = unix_seconds_now(clock);
  return ChatSession{std::move(id), kNewChatTitle, now, now, default_welcome_messages()};
}

void ensure_default_session(ChatStore& store, const UnixClock& clock) {
  if (!store.sessions.empty()) return;
  store.sessions.push_back(new_chat_session(store, clock));
  store.active_id = store.sessions.back().id;
}

std::string chat_title(const std::vector<StoredChatMessage>& messages) {
  for (const auto& m : messages) {
    if (m.role != "user") continue;
    auto text = trim(m.text);
    if (!text.empty()) return cut(first_line(text), kTitleMaxChars);
  }
  return kNewChatTitle;
}

ChatSessionSummary to_summary(const ChatSession& chat) {
  std::string preview;
  for (auto m = chat.messages.rbegin(); m != chat.messages.rend(); ++m) {
    if (m->role != "user" && m->role != "assistant") continue;
    auto text = trim(m->text);
    if (text.empty()) continue;
    preview = cut(first_line(text), kPreviewMaxChars);
    break;
  }
  return ChatSessionSummary{chat.id, chat.title, chat.updated_at, std::move(preview)};
}

TResult<ChatStoreState> get_chat_store(const UnixClock& clock) {
  auto [dir, store] = TRY(open_store());
  ensure_default_session(store, clock);
  if (!store.active_id) store.active_id = store.sessions.front().id;
  TRY(save_store(dir, store));
  ChatStoreState state{store.active_id, {}};
  state.sessions.reserve(store.sessions.size());
  for (const auto& c : store.sessions) state.sessions.push_back(to_summary(c));
  std::stable_sort(state.sessions.begin(), state.sessions.end(),
                   [](const ChatSessionSummary& a, const ChatSessionSummary& b) { return a.updated_at > b.updated_at; });
  return state;
}

TResult<ChatSession> load_chat_session(const std::string& id) {
  auto [dir, store] = TRY(open_store());
  if (ChatSession* chat = find_chat(store, id)) return std::move(*chat);
  return Err{not_found(id)};
}

TResult<ChatSessionSummary> save_chat_session(const std::string& id, std::vector<StoredChatMessage> messages,
                                              const UnixClock& clock) {
  auto [dir, store] = TRY(open_store());
  std::uint64_t now = unix_seconds_now(clock);
  std::string title = chat_title(messages);
  ChatSession* chat = find_chat(store, id);
  if (!chat) return Err{not_found(id)};
  chat->messages = std::move(messages);
  chat->title = std::move(title);
  chat->updated_at = now;
  store.active_id = id;
  ChatSessionSummary summary = to_summary(*chat);
  TRY(save_store(dir, store));
  return summary;
}

TResult<ChatSession> create_chat_session(const UnixClock& clock) {
  auto [dir, store] = TRY(open_store());
  store.sessions.push_back(new_chat_session(store, clock));
  store.active_id = store.sessions.back().id;
  TRY(save_store(dir, store));
  return store.sessions.back();
}

TResult<ChatSession> delete_chat_session(const std::string& id, const UnixClock& clock) {
  auto [dir, store] = TRY(open_store());
  auto it = std::find_if(store.sessions.begin(), store.sessions.end(), [&](const ChatSession& c) { return c.id == id; });
  if (it == store.sessions.end()) return Err{not_found(id)};
  store.sessions.erase(it);
  ensure_default_session(store, clock);
  if (!store.active_id) return Err{internal_error("No active chat session.")};
  if (*store.active_id == id) store.active_id = store.sessions.back().id;
  ChatSession* active = find_chat(store, *store.active_id);
  if (!active) return Err{internal_error("Active chat session is missing from store.")};
  ChatSession result = *active;
  TRY(save_store(dir, store));
  return result;
}

TResult<void> set_active_chat_session(const std::string& id) {
  auto [dir, store] = TRY(open_store());
  if (!has_chat(store, id)) return Err{not_found(id)};
  store.active_id = id;
  TRY(save_store(dir, store));
  return {};
}

}  // namespace tavrin
