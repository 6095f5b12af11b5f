/*
 * Plays a model server on the loopback address, with canned answers and a record of the requests
 * it got. A model route records the request, takes the next reply, waits out its delay or hold and
 * then writes it. Tests steer this through the methods or, over HTTP, through the /__fake/ routes,
 * which end in the same methods. One mutex guards replies, requests and flags, and one condition
 * variable wakes both tests waiting for requests and handlers being held.
 */
#include "support/fake_model_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace tavrin::testing {
namespace {

bool iequal(const std::string& a, const std::string& b) {
  // The size test comes first because std::equal takes only the start of b and would read past a
  // shorter one. The casts are needed since tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

FakeReply default_reply(FakeRoute route) {
  FakeReply r;
  r.body = route == FakeRoute::OllamaChat ? FakeModelServer::ollama_reply("Hello from the fake local model.")
                                          : FakeModelServer::openai_reply("Hello from the fake cloud model.");
  return r;
}

// What the local model server says about a request it cannot decode, or nothing.
std::optional<std::string> ollama_refusal(const std::string& body) {
  Json doc = Json::parse(body, nullptr, false);
  if (doc.is_discarded()) return "invalid character in request body looking for beginning of value";
  if (!doc.is_object()) return "json: cannot unmarshal non-object into Go value of type api.ChatRequest";
  auto messages = doc.find("messages");
  // A body without a messages array passes, as do odd entries further down: only the type of tool
  // call arguments is judged.
  if (messages == doc.end() || !messages->is_array()) return std::nullopt;
  for (const auto& m : *messages) {
    if (!m.is_object()) continue;
    auto calls = m.find("tool_calls");
    if (calls == m.end() || !calls->is_array()) continue;
    for (const auto& c : *calls) {
      if (!c.is_object() || !c.contains("function") || !c["function"].is_object()) continue;
      const Json& fn = c["function"];
      // Arguments given as an object, as null or not at all pass. The text "{}" in quotes is
      // refused as a "string", a number or an array as a "value".
      if (fn.contains("arguments") && !fn["arguments"].is_object() && !fn["arguments"].is_null())
        return "json: cannot unmarshal " + std::string(fn["arguments"].is_string() ? "string" : "value") +
               " into Go struct field ChatRequest.messages.tool_calls.function.arguments of type "
               "api.ToolCallFunctionArguments";
    }
  }
  return std::nullopt;
}

std::optional<FakeRoute> route_named(const std::string& name) {
  if (name == "ollama" || name == "/api/chat") return FakeRoute::OllamaChat;
  if (name == "openai" || name == "/chat/completions") return FakeRoute::ChatCompletions;
  return std::nullopt;
}

OJson request_json(const RecordedRequest& r) {
  OJson o = OJson::object();
  o["method"] = r.method;
  o["path"] = r.path;
  OJson headers = OJson::object();
  // An object holds one value per key, so a header name met twice would keep the later value.
  for (const auto& [k, v] : r.headers) headers[k] = v;
  o["headers"] = std::move(headers);
  o["body"] = r.body;
  // Microseconds become fractional milliseconds: 1500 gives 1.5.
  o["received_ms"] = static_cast<double>(r.received_us) / 1000.0;
  return o;
}

}  // namespace

// Gives the first match regardless of case; a missing header and an empty one both read as an
// empty string.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (iequal(k, name)) return v;
  return "";
}

OJson RecordedRequest::json() const {
  OJson doc = OJson::parse(body, nullptr, false);
  return doc.is_discarded() ? OJson(nullptr) : doc;
}

FakeModelServer::FakeModelServer(int port) : server_(std::make_unique<httplib::Server>()) {
  // Set before the server starts, because next_reply() falls back on these entries whenever its
  // queue is empty.
  defaults_[FakeRoute::OllamaChat] = default_reply(FakeRoute::OllamaChat);
  defaults_[FakeRoute::ChatCompletions] = default_reply(FakeRoute::ChatCompletions);
  install_routes();
  // A client on a loaded machine may pause reading a long answer for seconds.
  server_->set_write_timeout(120, 0);
  // A positive port is taken exactly or not at all, with -1 marking failure; zero or less lets the
  // system choose a free one.
  if (port > 0) {
    port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
  } else {
    port_ = server_->bind_to_any_port("127.0.0.1");
  }
  // Without a port no thread is started, which is why the destructor asks whether the thread is
  // joinable.
  if (port_ <= 0) return;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    // Also ends the wait in the constructor if listening returns at once without ever running.
    serving_ended_ = true;
  });
  // stop() is a no-op until the loop runs, so a server destroyed at once would never end.
  while (!server_->is_running() && !serving_ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeModelServer::~FakeModelServer() {
  {
    // Changed under the mutex so that a handler cannot test the flag, miss the change and then
    // sleep through the wake-up.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // Has to come before the stop and join, since a handler still on hold would keep the server
  // thread from ending. Its notification also wakes handlers in a delay, which then see stopping_.
  release_holds();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeModelServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeModelServer::set_reply(FakeRoute route, FakeReply reply) {
  std::lock_guard lock(mu_);
  defaults_[route] = std::move(reply);
}

void FakeModelServer::push_reply(FakeRoute route, FakeReply reply) {
  std::lock_guard lock(mu_);
  queued_[route].push_back(std::move(reply));
}

void FakeModelServer::release_holds() {
  std::lock_guard lock(mu_);
  // Stays set until reset(), so replies marked hold that come later pass straight through.
  released_ = true;
  cv_.notify_all();
}

// Call this once held requests have been answered: with released_ cleared, a handler that has not
// yet woken goes on waiting.
void FakeModelServer::reset() {
  std::lock_guard lock(mu_);
  defaults_[FakeRoute::OllamaChat] = default_reply(FakeRoute::OllamaChat);
  defaults_[FakeRoute::ChatCompletions] = default_reply(FakeRoute::ChatCompletions);
  queued_.clear();
  requests_.clear();
  released_ = false;
}

std::vector<RecordedRequest> FakeModelServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t FakeModelServer::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

// Counts all requests since the start or the last reset, not new ones: after two requests, wait
// for 3 to catch the next. Gives false when the limit passes first.
bool FakeModelServer::wait_for_requests(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
}

// Queued replies are used once each, in the order pushed; after that the route's default is copied
// for every request.
FakeReply FakeModelServer::next_reply(FakeRoute route) {
  std::lock_guard lock(mu_);
  auto& q = queued_[route];
  if (!q.empty()) {
    FakeReply r = std::move(q.front());
    q.pop_front();
    return r;
  }
  return defaults_[route];
}

// Runs before the reply is chosen, so a test can wait for a request to arrive while its answer is
// still held.
void FakeModelServer::record(RecordedRequest request) {
  std::lock_guard lock(mu_);
  requests_.push_back(std::move(request));
  cv_.notify_all();
}

void FakeModelServer::wait_while_held(const FakeReply& reply) {
  std::unique_lock lock(mu_);
  // The delay runs before any hold, and only shutdown cuts it short; releasing holds does not.
  // Waiting gives up the mutex, so other handlers and the test can go on.
  if (reply.delay.count() > 0) cv_.wait_for(lock, reply.delay, [&] { return stopping_; });
  if (reply.hold) cv_.wait(lock, [&] { return released_; });
}

void FakeModelServer::install_routes() {
  auto recorded = [](const httplib::Request& req) {
    RecordedRequest r;
    r.received_us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    r.method = req.method;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
    r.body = req.body;
    return r;
  };
  auto answer = [this](FakeRoute route, httplib::Response& res) {
    FakeReply reply = next_reply(route);
    wait_while_held(reply);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
    if (reply.pad_bytes == 0) {
      res.set_content(reply.body, reply.content_type.c_str());
      return;
    }
    // Padding goes inside the body at pad_at, or at its end if pad_at is larger. With a 10-byte
    // body, pad_at 4 and pad_bytes 100, at is 4, end_of_pad 104 and total 110.
    const std::size_t at = std::min(reply.pad_at, reply.body.size());
    const std::uint64_t end_of_pad = at + reply.pad_bytes;
    const std::uint64_t total = end_of_pad + (reply.body.size() - at);
    // Streams the padding piece by piece instead of building it in memory. The lambda owns a copy
    // of the body because it runs after this function's reply is gone.
    res.set_content_provider(
        static_cast<std::size_t>(total), reply.content_type,
        [body = reply.body, at, end_of_pad](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
          static const std::string filler(64 * 1024, 'x');
          // Each call writes from a single section, and the library asks again from the new
          // offset. In the example above, offset 0 gives 4 body bytes and offset 4 gives 100
          // filler bytes.
          if (offset < at) return sink.write(body.data() + offset, std::min(length, at - offset));
          if (offset < end_of_pad)
            return sink.write(filler.data(), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                 {length, filler.size(), end_of_pad - offset})));
          // Takes the padding back out of the offset: in the same example 104 maps to body byte 4,
          // leaving 6 to send.
          const std::size_t from = at + static_cast<std::size_t>(offset - end_of_pad);
          return sink.write(body.data() + from, std::min(length, body.size() - from));
        });
  };

  // The two helper lambdas are captured by copy, since the handlers outlive this function and its
  // locals.
  server_->Post("/api/chat", [=, this](const httplib::Request& req, httplib::Response& res) {
    record(recorded(req));
    // Refused requests are already recorded but do not use up a queued reply.
    if (auto refusal = ollama_refusal(req.body)) {
      res.status = 400;
      res.set_content(Json{{"error", *refusal}}.dump(), "application/json");
      return;
    }
    answer(FakeRoute::OllamaChat, res);
  });
  // Accepts the path with or without a prefix, such as /chat/completions or /v1/chat/completions.
  server_->Post(R"(/(.*/)?chat/completions)", [=, this](const httplib::Request& req, httplib::Response& res) {
    record(recorded(req));
    answer(FakeRoute::ChatCompletions, res);
  });

  // The control routes do not record themselves, so request counts cover model calls only.
  server_->Post("/__fake/reply", [this](const httplib::Request& req, httplib::Response& res) {
    Json cfg = Json::parse(req.body, nullptr, false);
    auto route = cfg.is_object() ? route_named(cfg.value("route", "")) : std::nullopt;
    if (!route) {
      res.status = 400;
      res.set_content("{\"error\":\"route must be \\\"ollama\\\" or \\\"openai\\\"\"}", "application/json");
      return;
    }
    FakeReply reply;
    reply.status = cfg.value("status", 200);
    const Json& body = cfg.contains("body") ? cfg["body"] : Json("");
    // A string is sent exactly as given, which allows answers that are not JSON; other values are
    // sent as their JSON text.
    reply.body = body.is_string() ? body.get<std::string>() : body.dump();
    reply.hold = cfg.value("hold", false);
    // A negative delay counts as none.
    reply.delay = std::chrono::milliseconds(std::max<long long>(0, cfg.value("delay_ms", 0LL)));
    // With "once" the reply serves a single request from the queue; otherwise it replaces the
    // route's default.
    if (cfg.value("once", false)) {
      push_reply(*route, std::move(reply));
    } else {
      set_reply(*route, std::move(reply));
    }
    res.set_content("{\"ok\":true}", "application/json");
  });
  server_->Get("/__fake/requests", [this](const httplib::Request&, httplib::Response& res) {
    OJson list = OJson::array();
    // Works on a copy taken under the mutex, so building the list does not hold up other handlers.
    for (const auto& r : requests()) list.push_back(request_json(r));
    res.set_content(dump_compact(list), "application/json");
  });
  server_->Post("/__fake/release", [this](const httplib::Request&, httplib::Response& res) {
    release_holds();
    res.set_content("{\"ok\":true}", "application/json");
  });
  server_->Post("/__fake/reset", [this](const httplib::Request&, httplib::Response& res) {
    reset();
    res.set_content("{\"ok\":true}", "application/json");
  });
}

std::string FakeModelServer::ollama_reply(const std::string& content) {
  Json doc = {{"model", "fake"},
              {"created_at", "2026-01-01T00:00:00Z"},
              {"message", {{"role", "assistant"}, {"content", content}}},
              {"done", true}};
  return doc.dump();
}

std::string FakeModelServer::openai_reply(const std::optional<std::string>& content, const Json& tool_calls) {
  // Absent content becomes JSON null rather than an empty string, and tool_calls is left out
  // entirely when null. The finish_reason below stays "stop" even with tool calls.
  Json message = {{"role", "assistant"}, {"content", content ? Json(*content) : Json(nullptr)}};
  if (!tool_calls.is_null()) message["tool_calls"] = tool_calls;
  Json doc = {{"id", "chatcmpl-fake"},
              {"object", "chat.completion"},
              {"model", "fake"},
              {"choices", Json::array({{{"index", 0}, {"message", message}, {"finish_reason", "stop"}}})}};
  return doc.dump();
}

std::string FakeModelServer::openai_error(const std::string& message) {
  return Json{{"error", {{"message", message}, {"type", "invalid_request_error"}}}}.dump();
}

}  // namespace tavrin::testing
