/*
 * Checks the HTTP client that posts JSON to model servers: status texts, cleaned URLs, what is
 * sent, and how failures are sorted. A failure is either at the Send stage, when no reply came
 * back, or at the Read stage, when a reply began but its body could not be taken. Most tests use
 * the fake model server and its record of requests; replies that break the protocol come from a
 * small raw socket server defined here.
 */
#include "net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/fake_model_server.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::FakeModelServer;
using testing::FakeReply;
using testing::FakeRoute;

// A one-shot loopback server that answers the first connection with `raw` bytes and
// hangs up, for replies no well-behaved server library would send.
class RawReplyServer {
 public:
  explicit RawReplyServer(std::string raw) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in `addr` is zero, so the system picks a free one and getsockname reads it back. On
    // failure port_ stays 0 and no thread is started, which the destructor allows for.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0) return;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, raw = std::move(raw)] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      std::string got;
      // Reads up to the blank line that ends the request headers before answering, since one read
      // may return only part of them.
      while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      (void)!::write(c, raw.data(), raw.size());
      ::close(c);
    });
  }
  ~RawReplyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    // The shutdown above wakes a thread still waiting in accept, so the join can't hang when no
    // client came. The socket is closed after the join because the thread uses fd_ until then.
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/chat"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

HttpRequest post(std::string url) { return HttpRequest{std::move(url), {}, "{}", 10s}; }

TEST(HttpClient, StatusReasonPhrasesComeFromOurTable) {
  const std::pair<long, const char*> cases[] = {
      {200, "200 OK"},          {404, "404 Not Found"},     {401, "401 Unauthorized"},
      {429, "429 Too Many Requests"}, {500, "500 Internal Server Error"}, {502, "502 Bad Gateway"},
      {418, "418 I'm a teapot"}, {299, "299 <unknown status code>"}, {599, "599 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_with_reason(code), text);
}

TEST(HttpClient, RedactsCredentialsAndControlCharactersInUrls) {
  // Only the part before an @ in the host section is removed; an @ in the path or query stays.
  // Line breaks become %0D%0A, and text that is no URL is returned as it was.
  const std::pair<const char*, const char*> cases[] = {
      {"http://127.0.0.1:11434", "http://127.0.0.1:11434"},
      {"https://ann:pw@example.test/v1", "https://example.test/v1"},
      {"https://token@example.test", "https://example.test"},
      {"https://example.test/path@v2?q=a@b", "https://example.test/path@v2?q=a@b"},
      {"http://h\r\nX: y", "http://h%0D%0AX: y"},
      {"not a url", "not a url"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_url(in), out) << in;
}

TEST(HttpClient, SendsJsonAndFollowsNoRedirect) {
  FakeModelServer fake;
  // The redirect points back at the same fake server, so following it would add a second recorded
  // request. The count of one below shows that the 302 itself was handed to the caller.
  fake.set_reply(FakeRoute::OllamaChat, FakeReply{302, "moved", "text/plain", {{"Location", fake.base_url() + "/elsewhere"}}});
  auto r = http_post_json(HttpRequest{fake.base_url() + "/api/chat", {{"X-Probe", "1"}}, R"({"a":1})", 10s});
  ASSERT_TRUE(r.ok()) << r.error().text;
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(r->body, "moved");
  ASSERT_EQ(fake.request_count(), 1u);
  const auto req = fake.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.body, R"({"a":1})");
  EXPECT_EQ(req.header("Content-Type"), "application/json");
  EXPECT_EQ(req.header("X-Probe"), "1");
}

TEST(HttpClient, RefusesLineBreaksAndNulBeforeSending) {
  FakeModelServer fake;
  const std::string url = fake.base_url() + "/api/chat";
  // The second header value is built with an explicit length of 10, because a plain literal would
  // end at the NUL and the case would test nothing.
  const HttpRequest cases[] = {
      HttpRequest{url, {{"Authorization", "Bearer a\r\nX-Evil: 1"}}, "{}", 10s},
      HttpRequest{url, {{"Authorization", std::string("Bearer a\0b", 10)}}, "{}", 10s},
      HttpRequest{url + "\n", {}, "{}", 10s},
  };
  for (const auto& req : cases) {
    auto r = http_post_json(req);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().stage, HttpStage::Send);
    // The refusal must not repeat the header value, which would put the credential into error
    // messages.
    EXPECT_EQ(r.error().text.find("Bearer"), std::string::npos) << r.error().text;
  }
  EXPECT_EQ(fake.request_count(), 0u);
}

TEST(HttpClient, TellsAMissingReplyFromABrokenBody) {
  {
    // The headers promise 100 bytes and 9 arrive, so the fault belongs to the Read stage. The
    // empty reply below never gets as far as a status line and counts as Send.
    RawReplyServer truncated("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\nonly part");
    auto r = http_post_json(post(truncated.url()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().stage, HttpStage::Read) << r.error().text;
  }
  {
    RawReplyServer silent("");
    auto r = http_post_json(post(silent.url()));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().stage, HttpStage::Send) << r.error().text;
  }
  auto bad_scheme = http_post_json(post("ftp://127.0.0.1/x"));
  ASSERT_FALSE(bad_scheme.ok());
  EXPECT_EQ(bad_scheme.error().stage, HttpStage::Send);
}

// The body is read up to the bound and no further: a reply at the bound arrives whole, one
// byte more (or four GiB more, which would not fit in memory) fails at the Read stage.
TEST(HttpClient, ReadsAReplyUpToTheBoundAndStopsPastIt) {
  FakeModelServer fake;
  // The last size is computed in 64 bits, as 4 << 30 would overflow a 32-bit int.
  const std::uint64_t cases[] = {kMaxReplyBytes - 1, kMaxReplyBytes, kMaxReplyBytes + 1, std::uint64_t{4} << 30};
  for (std::uint64_t size : cases) {
    SCOPED_TRACE(size);
    FakeReply reply{200, "{}"};
    // The padding goes in after the opening brace, so the body is "{", then size - 2 bytes of x,
    // then "}", which makes exactly `size` bytes. Checking both ends shows that nothing was cut
    // off.
    reply.pad_at = 1;
    reply.pad_bytes = size - 2;
    fake.set_reply(FakeRoute::OllamaChat, reply);
    auto r = http_post_json(HttpRequest{fake.base_url() + "/api/chat", {}, "{}", 120s});
    if (size <= kMaxReplyBytes) {
      ASSERT_TRUE(r.ok()) << r.error().text;
      EXPECT_EQ(r->body.size(), size);
      EXPECT_EQ(r->body.substr(0, 2), "{x");
      EXPECT_EQ(r->body.back(), '}');
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().stage, HttpStage::Read);
      EXPECT_EQ(r.error().text, "The model's reply is larger than 32 MiB; it was not read.");
    }
  }
  // The bound is the request's own.
  fake.set_reply(FakeRoute::OllamaChat, FakeReply{200, "0123456789"});
  HttpRequest small{fake.base_url() + "/api/chat", {}, "{}", 60s};
  // The reply is 10 bytes long, so a bound of 9 refuses it and a bound of 10 lets it through. The
  // error names the bound in force, here in bytes and not in MiB.
  small.max_body = 9;
  auto r = http_post_json(small);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text, "The model's reply is larger than 9 bytes; it was not read.");
  small.max_body = 10;
  EXPECT_TRUE(http_post_json(small).ok());
}

}  // namespace
}  // namespace tavrin
