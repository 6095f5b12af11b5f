// A command that prints 1 GiB through the bridge's loopback HTTP transport, with one event
// stream that reads slowly and one that never reads: the bridge's memory stays bounded
// while it runs, the slow stream is told what it was not shown and still gets the run's
// last events, and the command's result arrives. Behaviour, not speed: every wait is on a
// condition with a limit far above what the run takes on a loaded two-core machine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "core/json.h"
#include "support/http_bridge.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long kGrowthLimitKiB = 64 * 1024;

using testing::HttpBridge;

httplib::Headers auth(const HttpBridge& bridge) { return {{"Authorization", "Bearer " + bridge.token()}}; }

// One command through POST /ipc/NAME: the reply's "ok" value (null when it failed).
OJson call(const HttpBridge& bridge, const std::string& name, const OJson& args) {
  httplib::Client client("127.0.0.1", bridge.port());
  client.set_read_timeout(std::chrono::minutes(15));
  auto res = client.Post("/ipc/" + name, auth(bridge), dump_compact(args), "application/json");
  if (!res || res->status != 200) return nullptr;
  OJson reply = OJson::parse(res->body, nullptr, false);
  return reply.is_object() && reply.contains("ok") ? reply["ok"] : OJson(nullptr);
}

// An /events stream that takes its bytes slowly and remembers what the test asks about.
class SlowReader {
 public:
  explicit SlowReader(const HttpBridge& bridge) : client_("127.0.0.1", bridge.port()) {
    client_.set_read_timeout(std::chrono::minutes(15));
    thread_ = std::thread([this, headers = auth(bridge)] {
      auto opened = [this](const httplib::Response&) {
        std::lock_guard lock(mu_);
        connected_ = true;
        return true;
      };
      client_.Get("/events", headers, opened, [this](const char* data, std::size_t n) {
        std::lock_guard lock(mu_);
        tail_ = (tail_ + std::string(data, n));
        if (tail_.find("of output not shown here") != std::string::npos) saw_note_ = true;
        if (tail_.find("\"phase\":\"completed\"") != std::string::npos) saw_end_ = true;
        if (tail_.size() > 4096) tail_.erase(0, tail_.size() - 4096);
        std::this_thread::sleep_for(2ms);
        return !stop_;
      });
    });
  }
  ~SlowReader() {
    stop_ = true;
    client_.stop();
    thread_.join();
  }
  bool saw_note() {
    std::lock_guard lock(mu_);
    return saw_note_;
  }
  bool saw_end() {
    std::lock_guard lock(mu_);
    return saw_end_;
  }
  // Forgets what was seen so far.
  void reset() {
    std::lock_guard lock(mu_);
    tail_.clear();
    saw_note_ = saw_end_ = false;
  }
  bool connected() {
    std::lock_guard lock(mu_);
    return connected_;
  }

 private:
  httplib::Client client_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string tail_;
  bool saw_note_ = false, saw_end_ = false, connected_ = false;
};

// An /events stream that asks and then never reads a byte.
int stalled_stream(const HttpBridge& bridge) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(bridge.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge.port()) +
                    "\r\nAuthorization: " + auth(bridge).begin()->second + "\r\n\r\n";
  EXPECT_EQ(::send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  return fd;
}

template <class F>
bool wait_until(F&& done, std::chrono::seconds limit = 60s) {
  for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(20ms))
    if (done()) return true;
  return done();
}

TEST(BridgeOutputFlood, AGibibyteOfOutputKeepsTheBridgeBoundedAndTheResultArrives) {
  HttpBridge bridge;
  ASSERT_GT(bridge.port(), 0);
  SlowReader slow(bridge);
  int stalled = stalled_stream(bridge);
  // Both streams are open and the shell session has started before the baseline is taken.
  ASSERT_TRUE(wait_until([&] { return slow.connected(); }));
  OJson warm = call(bridge, "shell_session_run", {{"command", "echo warm"}, {"timeoutMs", 60000}});
  ASSERT_TRUE(warm.is_object()) << warm.dump();
  ASSERT_TRUE(wait_until([&] { return slow.saw_end(); }));
  slow.reset();
  const long baseline = bridge.rss_kib();

  auto run = std::async(std::launch::async, [&] {
    return call(
        bridge, "shell_session_run",
        {{"command", "yes 'a line of the flood test' | head -c 1024M"}, {"timeoutMs", 600000}, {"stallMs", 120000}});
  });
  long peak = baseline;
  while (run.wait_for(100ms) != std::future_status::ready) peak = std::max(peak, bridge.rss_kib());
  OJson result = run.get();

  EXPECT_LE(peak - baseline, kGrowthLimitKiB) << "baseline " << baseline << " KiB, peak " << peak << " KiB";
  ASSERT_TRUE(result.is_object()) << "no result arrived";
  EXPECT_EQ(result.value("state", ""), "completed") << result.value("message", "");
  std::string out = result.value("stdout", "");
  EXPECT_LE(out.size(), 2u << 20);
  EXPECT_NE(out.find("a line of the flood test\n"), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return slow.saw_end(); }, 120s)) << "the slow stream never got the run's last event";
  EXPECT_TRUE(slow.saw_note()) << "the slow stream was not told what it was not shown";
  // The bridge still answers at once.
  EXPECT_TRUE(call(bridge, "shell_session_run", {{"command", "echo after"}, {"timeoutMs", 60000}}).is_object());
  ::close(stalled);
}

}  // namespace
}  // namespace tavrin
