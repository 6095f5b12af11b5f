#include "bridge/http_transport.h"

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <future>
#include <httplib.h>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>

#include "bridge/builtin_calls.h"
#include "bridge/http_guard.h"
#include "bridge/local_files.h"
#include "commands/ipc_envelope.h"
#include "config/embedded_assets.h"
#include "core/crypto.h"
#include "core/encoding.h"
#include "page/page_security.h"
#include "app_shell/event_outbox.h"

namespace tavrin {
namespace {

// 48 hex digits from the secure random source; no token, no bridge.
std::string random_token() {
  auto bytes = random_bytes(24);
  if (!bytes.ok()) std::abort();
  return hex_lower(bytes.value());
}

// Fan-out of events to every open /events stream. Each stream has its own outbox: a stream
// that reads slowly (or not at all) keeps at most kWaitingOutputLimit bytes of shell output
// waiting, the oldest giving way to a note, and slows nobody else.
struct EventHub {
  static constexpr std::size_t kWaitingOutputLimit = 1 << 20;
  static constexpr std::size_t kBatchBytes = 256 * 1024;
  struct Subscriber {
    EventOutbox outbox{kWaitingOutputLimit};
  };
  std::mutex mu;
  std::condition_variable cv;
  std::list<std::shared_ptr<Subscriber>> subs;

  void publish(const std::string& event, const std::string& payload_json) {
    std::lock_guard lock(mu);
    for (auto& s : subs) s->outbox.push(event, payload_json);
    cv.notify_all();
  }
};

// The type of every JSON reply. With the charset named, the server library leaves the
// reply uncompressed: for a browser that accepts brotli it would otherwise compress it at
// full quality, which on loopback costs far more than it saves (a chat of a thousand
// messages, 300 KB of JSON, took 300 ms to compress and 1 ms to send).
constexpr const char* kJsonType = "application/json; charset=utf-8";

void json_error(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(error_envelope(text), kJsonType);
}

// Why a request is refused before anything of its body is read: 0 when it may go on.
struct Gatekeeper {
  int port;
  std::string token;
  std::size_t body_max;

  int refusal(const httplib::Request& req) const {
    const std::string p = std::to_string(port);
    std::string host = req.get_header_value("Host");
    std::string origin = req.get_header_value("Origin");
    // Only this loopback origin may talk to the bridge (no DNS rebinding, no other page).
    if (host != "127.0.0.1:" + p && host != "localhost:" + p) return 403;
    if (!origin.empty() && origin != "http://127.0.0.1:" + p && origin != "http://localhost:" + p) return 403;
    bool posted = req.path.rfind("/ipc/", 0) == 0 || req.path == "/__bridge/emit";
    if (req.method == "POST" ? !posted : (req.method != "GET" && req.method != "HEAD")) return 405;
    bool authorized = constant_time_equal(req.get_header_value("Authorization"), "Bearer " + token);
    if ((posted || req.path == "/events") && !authorized) return 401;
    if (req.has_header("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > body_max)
      return 413;
    return 0;
  }
};

std::string too_large(std::size_t max) {
  return "The request body is larger than " + std::to_string(max / (1024 * 1024)) + " MiB.";
}

// The JSON body of a posted request, read only now that its head passed the checks.
Result<OJson, std::pair<int, std::string>> read_json_body(const httplib::ContentReader& read, std::size_t max) {
  std::string body;
  switch (read_body_capped(read, max, body)) {
    case BodyRead::TooLarge: return Err{std::pair{413, too_large(max)}};
    case BodyRead::Failed: return Err{std::pair{400, std::string("The request body did not arrive in time.")}};
    case BodyRead::Complete: break;
  }
  if (body.empty()) return OJson::object();
  auto parsed = parse_json_strict(body);
  if (!parsed.ok()) return Err{std::pair{400, "bad arguments: " + parsed.error().to_string()}};
  return std::move(parsed).take();
}

}  // namespace

int run_http_transport(HeadlessAppShell& app_shell, CommandRunner& runner, int port) {
  GuardedServer server;
  const std::string token = random_token();
  auto hub = std::make_shared<EventHub>();
  app_shell.set_event_text_sink([hub](const std::string& event, const std::string& payload_json) {
    hub->publish(event, payload_json);
  });

  int bound = server.bind_loopback(port);
  if (bound <= 0) {
    std::cerr << "tavrin-bridge: cannot listen on 127.0.0.1" << (port > 0 ? ":" + std::to_string(port) : "") << "\n";
    return 1;
  }

  const Gatekeeper gate{bound, token, server.limits().body_max};
  auto refuse = [gate](const httplib::Request& req, httplib::Response& res) {
    int status = gate.refusal(req);
    if (status == 413) json_error(res, 413, too_large(gate.body_max));
    else if (status != 0) res.status = status;
    return status;
  };
  // Host, Origin, token and size are checked on the request head alone, so a refused
  // request never has its body read (nor a "100 Continue" sent for it).
  server.set_pre_routing_handler([refuse](const httplib::Request& req, httplib::Response& res) {
    return refuse(req, res) ? httplib::Server::HandlerResponse::Handled : httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_expect_100_continue_handler(
      [refuse](const httplib::Request& req, httplib::Response& res) { return refuse(req, res) ? res.status : 100; });

  const std::size_t body_max = gate.body_max;
  server.Post(R"(/ipc/([^/]+))", [&app_shell, &runner, body_max](const httplib::Request& req, httplib::Response& res,
                                                                 const httplib::ContentReader& read) {
    auto args = read_json_body(read, body_max);
    if (!args.ok()) return json_error(res, args.error().first, args.error().second);
    std::string name = req.matches[1];
    if (is_builtin_call(name)) {
      auto r = run_bridge_builtin(app_shell, name, args.value());
      res.set_content(r.ok() ? reply_envelope(CommandReply(dump_compact(r.value()))) : error_envelope(r.error()),
                      kJsonType);
      return;
    }
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    dispatch_call(runner, name, std::move(args).take(),
                  [promise](std::string envelope) { promise->set_value(std::move(envelope)); });
    res.set_content(future.get(), kJsonType);
  });

  // Development and tests: emit an event as the desktop's menus and tray would.
  server.Post("/__bridge/emit", [&app_shell, body_max](const httplib::Request&, httplib::Response& res,
                                                       const httplib::ContentReader& read) {
    auto body = read_json_body(read, body_max);
    if (!body.ok() || !body.value().is_object() || !body.value().contains("event") ||
        !body.value()["event"].is_string()) {
      res.status = 400;
      return;
    }
    OJson b = std::move(body).take();
    app_shell.emit(b["event"].get<std::string>(), b.contains("payload") ? b["payload"] : OJson(nullptr));
    res.set_content("{\"ok\":null}", kJsonType);
  });

  server.Get("/events", [hub](const httplib::Request&, httplib::Response& res) {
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
          hub->cv.wait_for(lock, std::chrono::seconds(15), [&] { return !sub->outbox.empty(); });
          std::string out;
          for (const auto& item : sub->outbox.take(EventHub::kBatchBytes))
            out += "data: " + event_envelope_json(item.event, item.payload_json) + "\n\n";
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
    if (key.size() > 5 && key.substr(key.size() - 5) == ".html") {
      // The window's policy, for this origin: as header and as <meta>, as the window sends it.
      std::string csp = loopback_content_security_policy(inline_script_hashes(*body));
      res.set_header("Content-Security-Policy", csp);
      res.set_content(with_csp_meta(*body, csp), std::string(asset_content_type(key)));
      return;
    }
    res.set_content(*body, std::string(asset_content_type(key)));
  });

  std::cout << "http://127.0.0.1:" << bound << "/#token=" << token << std::endl;
  bool ok = server.listen_after_bind();
  return ok ? 0 : 1;
}

}  // namespace tavrin
