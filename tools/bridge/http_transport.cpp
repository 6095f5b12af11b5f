#include "bridge/http_transport.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <httplib.h>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>

#include "bridge/builtin_calls.h"
#include "bridge/local_files.h"
#include "commands/ipc_envelope.h"
#include "config/embedded_assets.h"
#include "core/crypto.h"
#include "core/encoding.h"

namespace tavrin {
namespace {

// 48 hex digits from the secure random source; no token, no bridge.
std::string random_token() {
  auto bytes = random_bytes(24);
  if (!bytes.ok()) std::abort();
  return hex_lower(bytes.value());
}

// Fan-out of events to every open /events stream.
struct EventHub {
  struct Subscriber {
    std::deque<std::string> queue;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::list<std::shared_ptr<Subscriber>> subs;

  void publish(const std::string& data) {
    std::lock_guard lock(mu);
    for (auto& s : subs) s->queue.push_back(data);
    cv.notify_all();
  }
};

}  // namespace

int run_http_transport(HeadlessShell& shell, CommandRunner& runner, int port) {
  httplib::Server server;
  const std::string token = random_token();
  auto hub = std::make_shared<EventHub>();
  shell.set_event_sink(
      [hub](const std::string& event, const OJson& payload) { hub->publish(event_envelope(event, payload)); });

  int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1) : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::cerr << "tavrin-bridge: cannot listen on 127.0.0.1" << (port > 0 ? ":" + std::to_string(port) : "") << "\n";
    return 1;
  }
  const std::string origin_ip = "http://127.0.0.1:" + std::to_string(bound);
  const std::string origin_name = "http://localhost:" + std::to_string(bound);

  // Only this loopback origin may talk to the bridge (no DNS rebinding, no other page).
  server.set_pre_routing_handler([=](const httplib::Request& req, httplib::Response& res) {
    std::string host = req.get_header_value("Host");
    bool host_ok = host == "127.0.0.1:" + std::to_string(bound) || host == "localhost:" + std::to_string(bound);
    std::string origin = req.get_header_value("Origin");
    bool origin_ok = origin.empty() || origin == origin_ip || origin == origin_name;
    if (host_ok && origin_ok) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    return httplib::Server::HandlerResponse::Handled;
  });

  server.Post(R"(/ipc/([^/]+))", [&shell, &runner, token](const httplib::Request& req, httplib::Response& res) {
    if (!constant_time_equal(req.get_header_value("Authorization"), "Bearer " + token)) {
      res.status = 401;
      return;
    }
    std::string name = req.matches[1];
    OJson args = OJson::object();
    if (!req.body.empty()) {
      auto parsed = parse_json_strict(req.body);
      if (!parsed.ok()) {
        res.status = 400;
        res.set_content(error_envelope("bad arguments: " + parsed.error().to_string()), "application/json");
        return;
      }
      args = std::move(parsed).take();
    }
    if (is_builtin_call(name)) {
      auto r = run_bridge_builtin(shell, name, args);
      res.set_content(r.ok() ? reply_envelope(CommandReply(dump_compact(r.value()))) : error_envelope(r.error()),
                      "application/json");
      return;
    }
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    dispatch_call(runner, name, std::move(args),
                  [promise](std::string envelope) { promise->set_value(std::move(envelope)); });
    res.set_content(future.get(), "application/json");
  });

  // Development and tests: emit an event as the desktop's menus and tray would.
  server.Post("/__bridge/emit", [&shell, token](const httplib::Request& req, httplib::Response& res) {
    if (!constant_time_equal(req.get_header_value("Authorization"), "Bearer " + token)) {
      res.status = 401;
      return;
    }
    auto parsed = parse_json_strict(req.body);
    if (!parsed.ok() || !parsed.value().is_object() || !parsed.value().contains("event") ||
        !parsed.value()["event"].is_string()) {
      res.status = 400;
      return;
    }
    OJson body = std::move(parsed).take();
    shell.emit(body["event"].get<std::string>(), body.contains("payload") ? body["payload"] : OJson(nullptr));
    res.set_content("{\"ok\":null}", "application/json");
  });

  server.Get("/events", [hub, token](const httplib::Request& req, httplib::Response& res) {
    if (!constant_time_equal(req.get_header_value("Authorization"), "Bearer " + token)) {
      res.status = 401;
      return;
    }
    auto sub = std::make_shared<EventHub::Subscriber>();
    {
      std::lock_guard lock(hub->mu);
      hub->subs.push_back(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [hub, sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(hub->mu);
          hub->cv.wait_for(lock, std::chrono::seconds(15), [&] { return !sub->queue.empty(); });
          std::string out;
          while (!sub->queue.empty()) {
            out += "data: " + sub->queue.front() + "\n\n";
            sub->queue.pop_front();
          }
          lock.unlock();
          if (out.empty()) out = ": keep-alive\n\n";
          return sink.write(out.data(), out.size());
        },
        [hub, sub](bool) {
          std::lock_guard lock(hub->mu);
          hub->subs.remove(sub);
        });
  });

  // Thumbnails: the raw target (still percent-encoded) names the file; the token comes as
  // a query parameter because an image request cannot carry the header.
  server.Get(std::string(kBridgeFilePrefix) + "/.*", [token](const httplib::Request& req, httplib::Response& res) {
    std::string_view target(req.target);
    target = target.substr(0, target.find_first_of("?#")).substr(kBridgeFilePrefix.size());
    auto reply = bridge_local_file(target, constant_time_equal(req.get_param_value("token"), token));
    res.status = reply.status;
    if (reply.status != 200) return;
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", "default-src 'none'; sandbox");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(reply.body), reply.content_type);
  });

  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    std::string key = req.path == "/" ? "/index.html" : req.path;
    auto body = asset_lookup(embedded_asset_table(), key);
    if (!body) {
      res.status = 404;
      return;
    }
    res.set_content(*body, std::string(asset_content_type(key)));
  });

  std::cout << "http://127.0.0.1:" << bound << "/#token=" << token << std::endl;
  bool ok = server.listen_after_bind();
  return ok ? 0 : 1;
}

}  // namespace tavrin
