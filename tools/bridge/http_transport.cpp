#include "bridge/http_transport.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <future>
#include <httplib.h>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>

#include "bridge/http_guard.h"
#include "config/embedded_assets.h"

namespace tavrin {
namespace {

std::string random_token() {
  unsigned char bytes[24];
  if (RAND_bytes(bytes, sizeof bytes) != 1) std::abort();
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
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

void json_error(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content("{\"err\":" + json_quote(text) + "}", "application/json");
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
    bool ipc = req.path.rfind("/ipc/", 0) == 0;
    bool events = req.path == "/events";
    if (req.method == "POST" ? !ipc : (req.method != "GET" && req.method != "HEAD")) return 405;
    if ((ipc || events) && !same_secret(req.get_header_value("Authorization"), "Bearer " + token)) return 401;
    if (req.has_header("Content-Length") &&
        std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > body_max)
      return 413;
    return 0;
  }
};

std::string mebibytes(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

}  // namespace

int run_http_transport(HeadlessShell& shell, CommandRunner& runner, int port) {
  GuardedServer server;
  const std::string token = random_token();
  auto hub = std::make_shared<EventHub>();
  shell.set_event_sink([hub](const std::string& event, const OJson& payload) {
    OJson line = OJson::object();
    line["event"] = event;
    line["payload"] = payload;
    hub->publish(dump_compact(line));
  });

  int bound = server.bind_loopback(port);
  if (bound <= 0) {
    std::cerr << "tavrin-bridge: cannot listen on 127.0.0.1" << (port > 0 ? ":" + std::to_string(port) : "") << "\n";
    return 1;
  }
  const Gatekeeper gate{bound, token, server.limits().body_max};
  auto refuse = [gate](const httplib::Request& req, httplib::Response& res) {
    int status = gate.refusal(req);
    if (status == 413) json_error(res, 413, "The request body is larger than " + mebibytes(gate.body_max) + ".");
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

  server.Post(R"(/ipc/([^/]+))", [&runner, gate](const httplib::Request& req, httplib::Response& res,
                                                 const httplib::ContentReader& read) {
    std::string body;
    switch (read_body_capped(read, gate.body_max, body)) {
      case BodyRead::TooLarge:
        return json_error(res, 413, "The request body is larger than " + mebibytes(gate.body_max) + ".");
      case BodyRead::Failed: return json_error(res, 400, "The request body did not arrive in time.");
      case BodyRead::Complete: break;
    }
    std::string name = req.matches[1];
    OJson args = OJson::object();
    if (!body.empty()) {
      auto parsed = parse_json_strict(body);
      if (!parsed.ok()) return json_error(res, 400, "bad arguments: " + parsed.error().to_string());
      args = std::move(parsed).take();
    }
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    if (!runner.invoke(name, std::move(args), [promise](CommandReply r) { promise->set_value(std::move(r)); })) {
      res.set_content("{\"err\":" + json_quote(command_not_found(name)) + "}", "application/json");
      return;
    }
    CommandReply reply = future.get();
    std::string text = reply.ok() ? "{\"ok\":" + reply.value() + "}" : "{\"err\":" + json_quote(reply.error()) + "}";
    res.set_content(text, "application/json");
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
