// The bridge's loopback HTTP transport against clients that do not play fair: bodies
// that are refused must not be read, bodies are capped, and slow or surplus connections
// must not keep the page's own calls from being answered. Raw sockets against the real
// program, so every byte on the wire is the test's choice.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "page/page_security.h"
#include "support/http_bridge.h"

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kMiB = 1024 * 1024;

using testing::HttpBridge;

int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Whether `got` holds a whole response: its head and as many body bytes as it announces.
bool whole_response(const std::string& got) {
  auto head_end = got.find("\r\n\r\n");
  if (head_end == std::string::npos) return false;
  static const std::regex length(R"(\r\ncontent-length:\s*(\d+))", std::regex::icase);
  std::smatch m;
  std::string head = got.substr(0, head_end);
  if (!std::regex_search(head, m, length)) return false;  // no length: until the server closes
  return got.size() - head_end - 4 >= std::stoull(m[1].str());
}

// Everything the server sends until it closes, the response is whole, or `limit` passes.
std::string receive(int fd, milliseconds limit) {
  std::string got;
  auto until = Clock::now() + limit;
  char buf[4096];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    if (whole_response(got)) break;
  }
  return got;
}

// The response head (up to the blank line), or what came within `limit`.
std::string receive_head(int fd, milliseconds limit) {
  std::string got;
  auto until = Clock::now() + limit;
  char c;
  while (Clock::now() < until && got.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0 || ::recv(fd, &c, 1, 0) != 1) break;
    got.push_back(c);
  }
  return got;
}

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// One page call: POST /ipc/NAME with the token and `body`; the whole response.
std::string page_call(const HttpBridge& b, const std::string& name, const std::string& body,
                      milliseconds limit = milliseconds(30000)) {
  int fd = connect_to(b.port());
  send_all(fd, "POST /ipc/" + name + " HTTP/1.1\r\nHost: " + b.host() + "\r\nAuthorization: Bearer " + b.token() +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\n\r\n" + body);
  std::string r = receive(fd, limit);
  ::close(fd);
  return r;
}

TEST(BridgeHttp, RefusedRequestsHaveTheirBodiesLeftUnread) {
  HttpBridge b;
  const std::string big = std::to_string(200 * kMiB);
  const std::string auth = "Authorization: Bearer " + b.token() + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  } cases[] = {
      {"no token", "POST /ipc/get_platform_info HTTP/1.1\r\nHost: " + b.host() + "\r\n", "HTTP/1.1 401 Unauthorized"},
      {"foreign host", "POST /ipc/get_platform_info HTTP/1.1\r\nHost: evil.example\r\n" + auth, "HTTP/1.1 403 Forbidden"},
      {"foreign origin",
       "POST /ipc/get_platform_info HTTP/1.1\r\nHost: " + b.host() + "\r\nOrigin: http://evil.example\r\n" + auth,
       "HTTP/1.1 403 Forbidden"},
      {"too large", "POST /ipc/get_platform_info HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth,
       "HTTP/1.1 413 Payload Too Large"},
      {"other method", "PUT /ipc/get_platform_info HTTP/1.1\r\nHost: " + b.host() + "\r\n" + auth,
       "HTTP/1.1 405 Method Not Allowed"},
  };
  // A client that waits for "100 Continue" gets the refusal instead, its body never asked for.
  for (const auto& c : cases) {
    int fd = connect_to(b.port());
    send_all(fd, c.head + "Content-Length: " + big + "\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_EQ(status_line(receive(fd, milliseconds(30000))), c.status) << c.what;
    ::close(fd);
  }
  // A client that just pushes its 200 MiB is cut off: the bridge reads none of it.
  long before = b.rss_kib() / 1024;
  std::string chunk(kMiB, ' ');
  for (const auto& c : cases) {
    int fd = connect_to(b.port());
    std::size_t sent = 0;
    if (send_all(fd, c.head + "Content-Length: " + big + "\r\n\r\n"))
      while (sent < 200 * kMiB && send_all(fd, chunk)) sent += chunk.size();
    ::close(fd);
    EXPECT_LT(sent, 32 * kMiB) << c.what << ": the bridge kept reading a refused body";
  }
  EXPECT_LT(b.rss_kib() / 1024 - before, 16) << "refused bodies were held in memory";
}

TEST(BridgeHttp, BodiesAreCappedAtEightMebibytes) {
  HttpBridge b;
  // A large legitimate call passes.
  std::string detail(6 * kMiB, 'x');
  std::string ok = page_call(b, "append_agent_audit", R"({"kind":"note","detail":")" + detail + R"("})");
  EXPECT_EQ(status_line(ok), "HTTP/1.1 200 OK");
  EXPECT_NE(ok.find(R"({"ok":null})"), std::string::npos);
  // A body without a length, sent in chunks, is cut as soon as it passes the cap.
  int fd = connect_to(b.port());
  send_all(fd, "POST /ipc/append_agent_audit HTTP/1.1\r\nHost: " + b.host() + "\r\nAuthorization: Bearer " +
                   b.token() + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  std::string piece(kMiB, 'x');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
  std::size_t sent = 0;
  while (sent < 64 * kMiB && send_all(fd, size_line + piece + "\r\n")) sent += piece.size();
  std::string refused = receive(fd, milliseconds(30000));
  ::close(fd);
  EXPECT_LT(sent, 32 * kMiB);
  EXPECT_EQ(status_line(refused), "HTTP/1.1 413 Payload Too Large");
  EXPECT_NE(refused.find("The request body is larger than 8 MiB."), std::string::npos) << refused;
}

// The bridge reads a request ahead of what it has parsed: however the body is cut up on
// the wire (with the head, a byte at a time, after a pause, longer than one read), the
// call gets the whole body and nothing more.
TEST(BridgeHttp, BodiesArriveWholeHoweverTheyAreCut) {
  HttpBridge b;
  // A body cut short is no JSON (400); one read past its length would hang or fail.
  const std::string body = R"({"command":")" + std::string(5000, ' ') + R"(echo done"})";
  const std::string head = "POST /ipc/validate_shell_command HTTP/1.1\r\nHost: " + b.host() + "\r\nAuthorization: Bearer " +
                           b.token() + "\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
  } cases[] = {
      {"in one piece with the head", {head + body}},
      {"after the head", {head, body}},
      {"a part with the head, the rest later", {head + body.substr(0, 10), body.substr(10)}},
      {"a byte at a time", {}},
  };
  for (char c : head + body) cases[3].pieces.emplace_back(1, c);
  for (const auto& c : cases) {
    int fd = connect_to(b.port());
    for (const auto& piece : c.pieces) {
      send_all(fd, piece);
      if (c.pieces.size() < 10) std::this_thread::sleep_for(milliseconds(50));
    }
    std::string r = receive(fd, milliseconds(30000));
    ::close(fd);
    EXPECT_EQ(status_line(r), "HTTP/1.1 200 OK") << c.what;
    EXPECT_NE(r.find(R"({"ok":true})"), std::string::npos) << c.what << ": " << r.substr(0, 300);
  }
}

// Fifty clients that send one header line every half second: the page's calls are answered
// at once while they last, and each of them is dropped once its head is 5 s late.
TEST(BridgeHttp, SlowClientsDoNotStarveThePage) {
  HttpBridge b;
  std::atomic<bool> stop{false};
  std::atomic<int> dropped{0};
  std::atomic<int> dropped_early{0};
  std::atomic<int> started{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 50; ++i) {
    slow.emplace_back([&] {
      auto connected = Clock::now();
      int fd = connect_to(b.port());
      bool open = send_all(fd, "GET / HTTP/1.1\r\nHost: " + b.host() + "\r\n");
      ++started;
      for (int n = 0; open && !stop; ++n) {
        std::this_thread::sleep_for(milliseconds(500));
        open = send_all(fd, "X-Slow-" + std::to_string(n) + ": y\r\n");
        pollfd p{fd, POLLIN, 0};
        if (open && ::poll(&p, 1, 0) > 0) open = false;  // answered or closed by the bridge
      }
      if (!stop) {
        ++dropped;
        if (Clock::now() - connected < milliseconds(5000)) ++dropped_early;
      }
      ::close(fd);
    });
  }
  for (auto until = Clock::now() + milliseconds(30000); started < 50 && Clock::now() < until;)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(started.load(), 50);
  // A starved call would be answered only once the slow heads are dropped, 5 s after they
  // came: well below that is "at once", with room for a loaded machine.
  for (int i = 0; i < 5; ++i) {
    auto asked = Clock::now();
    std::string r = page_call(b, "get_platform_info", "{}");
    EXPECT_EQ(status_line(r), "HTTP/1.1 200 OK") << "call " << i;
    EXPECT_LT(Clock::now() - asked, milliseconds(3500)) << "call " << i;
  }
  // Each is dropped once its head is 5 s late, and none before.
  for (auto until = Clock::now() + milliseconds(30000); dropped < 50 && Clock::now() < until;)
    std::this_thread::sleep_for(milliseconds(50));
  stop = true;
  for (auto& t : slow) t.join();
  EXPECT_EQ(dropped.load(), 50) << "slow heads were kept open past their deadline";
  EXPECT_EQ(dropped_early.load(), 0) << "slow heads were dropped before their deadline";
}

// Requests beyond the bound of those being served (here 64 open event streams) are
// answered 503 at once instead of queueing; the page's calls get through again as soon as
// the streams end.
TEST(BridgeHttp, ConnectionsBeyondTheBoundAreTurnedAway) {
  HttpBridge b;
  std::vector<int> streams;
  for (int i = 0; i < 64; ++i) {
    int fd = connect_to(b.port());
    send_all(fd, "GET /events HTTP/1.1\r\nHost: " + b.host() + "\r\nAuthorization: Bearer " + b.token() + "\r\n\r\n");
    EXPECT_EQ(status_line(receive_head(fd, milliseconds(30000))), "HTTP/1.1 200 OK") << "stream " << i;
    streams.push_back(fd);
  }
  EXPECT_EQ(status_line(page_call(b, "get_platform_info", "{}")), "HTTP/1.1 503 Service Unavailable");
  for (int fd : streams) ::close(fd);
  std::string r;
  for (auto until = Clock::now() + milliseconds(30000); Clock::now() < until;) {
    r = page_call(b, "get_platform_info", "{}", milliseconds(30000));
    if (status_line(r) != "HTTP/1.1 503 Service Unavailable") break;
    std::this_thread::sleep_for(milliseconds(50));  // the streams notice their end at their next write
  }
  EXPECT_EQ(status_line(r), "HTTP/1.1 200 OK");
}

// A hundred connections that send half a head and wait (as any local user can, without the
// token) fill no slot the page needs: the longest waiting are dropped with 408 as new ones
// come, none is turned away with 503, and a whole request is answered.
TEST(BridgeHttp, HalfSentHeadsCannotShutOutThePage) {
  HttpBridge b;
  std::vector<int> half;
  for (int i = 0; i < 100; ++i) {
    half.push_back(connect_to(b.port()));
    send_all(half.back(), "GET / HTTP/1.1\r\nHost: " + b.host() + "\r\n");
  }
  // Until the bridge has taken them all: the 36 beyond the bound have been answered.
  std::vector<std::string> answers(half.size());
  auto answered = [&] {
    std::size_t n = 0;
    for (std::size_t i = 0; i < half.size(); ++i) {
      pollfd p{half[i], POLLIN, 0};
      if (answers[i].empty() && ::poll(&p, 1, 0) > 0) {
        answers[i] = status_line(receive(half[i], milliseconds(1000)) + "\r\n");
        if (answers[i].empty()) answers[i] = "<closed>";
      }
      if (!answers[i].empty()) ++n;
    }
    return n;
  };
  for (auto until = Clock::now() + milliseconds(30000); answered() < 36 && Clock::now() < until;)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_GE(answered(), 36u);
  for (const auto& a : answers) EXPECT_NE(a, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(status_line(page_call(b, "get_platform_info", "{}", milliseconds(30000))), "HTTP/1.1 200 OK");
  for (int fd : half) ::close(fd);
}

// The page is sent with the window's content-security policy, for this origin: the
// window's own schemes read as 'self', the same script hashes, inline styles allowed (the
// terminal view writes its own); as header and as <meta>.
TEST(BridgeHttp, ThePageCarriesTheWindowsContentSecurityPolicy) {
  HttpBridge b;
  int fd = connect_to(b.port());
  send_all(fd, "GET / HTTP/1.1\r\nHost: " + b.host() + "\r\nConnection: close\r\n\r\n");
  std::string r = receive(fd, milliseconds(30000));
  ::close(fd);
  ASSERT_EQ(status_line(r), "HTTP/1.1 200 OK");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r, m, std::regex("\r\nContent-Security-Policy: ([^\r]*)\r\n", std::regex::icase))) << r.substr(0, 600);
  const std::string sent = m[1];
  std::vector<std::string> hashes;
  const std::regex hash("'sha256-[A-Za-z0-9+/=]+'");
  for (auto it = std::sregex_iterator(sent.begin(), sent.end(), hash); it != std::sregex_iterator(); ++it) hashes.push_back(it->str());
  std::string expected = content_security_policy(hashes);
  expected = std::regex_replace(expected, std::regex("tavrin-file:|tavrin:"), "'self'");
  expected = std::regex_replace(expected, std::regex("style-src 'self';"), "style-src 'self' 'unsafe-inline';");
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(sent.rfind("default-src 'none'; script-src 'self'", 0), 0u) << sent;
  EXPECT_NE(r.find("<meta http-equiv=\"Content-Security-Policy\" content=\"" + sent + "\""), std::string::npos);
}

}  // namespace
}  // namespace tavrin
