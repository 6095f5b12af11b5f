/*
 * Hands completion requests to one background thread and blocks the caller until that thread
 * answers. Each message carries its own promise: the caller keeps the matching future, moves the
 * message into the shared inbox and waits, while the worker takes messages in arrival order, so an
 * unload is answered only after whatever was queued before it. The public functions add the work
 * around that exchange, such as building a prompt or limiting tokens. The model path is written to
 * the caller's state after a successful reply and cleared by an unload, under that state's mutex.
 */
#include "model/local_inference.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "core/error.h"
#include "core/text.h"
#include "settings/agent_settings.h"

namespace tavrin {
namespace {

// Owns its strings, so the worker needs nothing from the caller's stack; the promise makes it
// move-only.
struct CompleteMsg {
  std::string model_path;
  std::string prompt;
  std::uint32_t token_limit = 0;
  std::promise<TResult<std::string>> reply;
};
struct UnloadMsg {
  std::promise<void> reply;
};
using WorkerMsg = std::variant<CompleteMsg, UnloadMsg>;

// The worker's inbox: unbounded, first in first out. Kept open for the whole process.
struct Inbox {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<WorkerMsg> queue;
  bool closed = false;

  void send(WorkerMsg msg) {
    std::lock_guard lock(mu);
    queue.push_back(std::move(msg));
    cv.notify_one();
  }
  std::optional<WorkerMsg> receive() {
    std::unique_lock lock(mu);
    // The predicate covers a message queued before the wait began as well as spurious wake-ups.
    cv.wait(lock, [&] { return closed || !queue.empty(); });
    // Reached with an empty queue only once closed is set; messages still queued at that point are
    // handed out first.
    if (queue.empty()) return std::nullopt;
    WorkerMsg msg = std::move(queue.front());
    queue.pop_front();
    return msg;
  }
};

// The engine hook. No engine is linked into this build.
TResult<std::string> complete_gguf_on_worker(const std::string&, const std::string&, std::uint32_t) {
  return Err{llm_error(
      "Embedded GGUF inference is not enabled in this build.",
      "Rebuild with: cmake --preset default -DTAVRIN_EMBEDDED_LLM=ON (with a GGUF engine linked in). Or use Ollama.")};
}

template <class T>
void answer(std::promise<T>& reply, T value) {
  // A second set_value on the same promise throws; left uncaught, it would end the thread function
  // and with it the process.
  try {
    reply.set_value(std::move(value));
  } catch (const std::future_error&) {
  }
}

// Takes the pointer by value: the thread is detached, so its own share keeps the inbox alive.
void inference_worker_loop(std::shared_ptr<Inbox> inbox) {
  for (;;) {
    std::optional<WorkerMsg> msg = inbox->receive();
    if (!msg) return;
    if (auto* unload = std::get_if<UnloadMsg>(&*msg)) {
      try {
        unload->reply.set_value();
      } catch (const std::future_error&) {
      }
      continue;
    }
    auto& complete = std::get<CompleteMsg>(*msg);
    answer(complete.reply, complete_gguf_on_worker(complete.model_path, complete.prompt, complete.token_limit));
  }
}

// The worker's inbox, starting the worker on the first call; null when the thread could
// not be started (a later call tries again).
std::shared_ptr<Inbox> worker_handle() {
  static std::mutex mu;
  static std::shared_ptr<Inbox> inference_worker;
  // Held through the start, so two simultaneous first callers cannot start two workers.
  std::lock_guard lock(mu);
  if (inference_worker) return inference_worker;
  auto inbox = std::make_shared<Inbox>();
  try {
    std::thread worker(inference_worker_loop, inbox);
    // Must come before detach(), after which the thread object no longer has a valid handle. Linux
    // limits a thread name to 15 characters.
    pthread_setname_np(worker.native_handle(), "embedded-llm");
    worker.detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  // Stored only once the thread runs, so after a failed start the pointer stays null and the next
  // call retries.
  inference_worker = inbox;
  return inference_worker;
}

std::string role_label(const std::string& role) {
  if (role == "tool") return "Tool";
  if (role == "assistant") return "Assistant";
  if (role == "system") return "System";
  return "User";
}

}  // namespace

TResult<std::string> complete_with_gguf(const std::string& model_path, const std::string& prompt,
                                        std::uint32_t token_limit) {
  std::shared_ptr<Inbox> inbox = worker_handle();
  if (!inbox) return Err{internal_error("Embedded inference worker stopped.")};
  CompleteMsg msg{model_path, prompt, token_limit, {}};
  // The future has to be taken before the send, which moves the promise away.
  std::future<TResult<std::string>> reply = msg.reply.get_future();
  inbox->send(std::move(msg));
  try {
    // Waits without a time limit. A promise destroyed unanswered surfaces here as a future_error.
    return reply.get();
  } catch (const std::future_error&) {
    return Err{internal_error("Embedded inference worker did not respond.")};
  }
}

void record_loaded(EmbeddedLlmState& state, const std::string& path) {
  std::lock_guard lock(state.mu);
  state.inner.loaded_model_path = path;
}

std::uint32_t embedded_token_limit(std::optional<std::uint32_t> max_tokens) {
  if (!max_tokens) return kEmbeddedDefaultTokens;
  return std::clamp(*max_tokens, kEmbeddedMinTokens, kEmbeddedMaxTokens);
}

// A system message "Be brief." and a user message " Hi " give "### System:\nBe brief.\n\n###
// User:\nHi\n\n### Assistant:\n"; the open last heading invites the model to continue there.
std::string build_gguf_chat_prompt(const std::vector<Json>& api_messages) {
  std::vector<std::string> pieces;
  for (const auto& m : api_messages) {
    auto role_it = m.find("role");
    auto content_it = m.find("content");
    // Skips messages without text, such as an assistant turn whose content is null beside its tool
    // calls.
    if (content_it == m.end() || !content_it->is_string()) continue;
    std::string_view content = trim(content_it->get_ref<const std::string&>());
    if (content.empty()) continue;
    std::string role = role_it != m.end() && role_it->is_string() ? role_it->get<std::string>() : "user";
    pieces.push_back("### " + role_label(role) + ":\n" + std::string(content) + "\n");
  }
  pieces.push_back("### Assistant:\n");
  std::string prompt;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) prompt += "\n";
    prompt += pieces[i];
  }
  return prompt;
}

TResult<std::string> gguf_local_chat(AgentSettingsState& settings, EmbeddedLlmState& engine,
                                     const std::vector<Json>& api_messages) {
  std::optional<std::filesystem::path> path;
  {
    // Held only to fetch the path, so a long completion does not block other users of the
    // settings.
    std::lock_guard lock(settings.mu);
    path = local_gguf_chat_path(settings.settings);
  }
  if (!path) {
    return Err{
        llm_error("Local GGUF chat is not configured. Enable it in Settings → Agent access and set a GGUF path.")};
  }
  const std::string prompt = build_gguf_chat_prompt(api_messages);
  TResult<std::string> reply = Err{TavrinError{}};
  try {
    reply = complete_with_gguf(path->string(), prompt, kGgufChatTokens);
  } catch (const std::exception& e) {
    return Err{internal_error("Embedded inference task failed.", std::string(e.what()))};
  }
  if (!reply.ok()) return reply;
  // A failed completion returns earlier and leaves the previously recorded path as it was.
  record_loaded(engine, path->string());
  return std::string(trim(reply.value()));
}

OJson embedded_llm_status(EmbeddedLlmState& state) {
  OJson model_path(nullptr);
  {
    std::lock_guard lock(state.mu);
    // Stays JSON null when no path is recorded. File paths may hold bytes that are not UTF-8,
    // which JSON text cannot carry.
    if (!state.inner.loaded_model_path.empty()) model_path = utf8_lossy(state.inner.loaded_model_path);
  }
  OJson o = OJson::object();
  o["available"] = false;
  o["loaded"] = false;
  o["modelPath"] = std::move(model_path);
  o["message"] = kEmbeddedStatusMessage;
  return o;
}

TResult<std::string> embedded_llm_complete(EmbeddedLlmState& state, const std::string& gguf_path,
                                           const std::string& prompt, std::optional<std::uint32_t> max_tokens) {
  // Trimmed once, so the path recorded is exactly the path sent. The reply, unlike that of
  // gguf_local_chat, is returned untrimmed.
  const std::string path(trim(gguf_path));
  TResult<std::string> reply = complete_with_gguf(path, prompt, embedded_token_limit(max_tokens));
  if (reply.ok()) record_loaded(state, path);
  return reply;
}

// Clears the record first, so it is empty even when no worker can be started, then waits for the
// acknowledgement.
void embedded_llm_unload(EmbeddedLlmState& state) {
  {
    std::lock_guard lock(state.mu);
    state.inner.loaded_model_path.clear();
  }
  std::shared_ptr<Inbox> inbox = worker_handle();
  if (!inbox) return;
  UnloadMsg msg;
  std::future<void> ack = msg.reply.get_future();
  inbox->send(std::move(msg));
  try {
    ack.get();
  } catch (const std::future_error&) {
  }
}

}  // namespace tavrin
