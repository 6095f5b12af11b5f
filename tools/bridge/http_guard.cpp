#include "bridge/http_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavrin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits up to `limit` for `events` on `fd`; true when they came.
bool wait_for(int fd, short events, milliseconds limit) {
  auto until = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && (p.revents & events);
  }
}

// A socket stream whose every read waits no longer than the I/O time-out and never past
// the deadline of the exchange. Reads go through a buffer of its own: the library reads a
// request's head one byte at a time, and a browser's head of several hundred bytes cost as
// many waits and receives.
class DeadlineStream : public httplib::Stream {
 public:
  DeadlineStream(int fd, Clock::time_point deadline, milliseconds io) : fd_(fd), deadline_(deadline), io_(io) {}

  bool is_readable() const override {
    if (at_ < held_) return true;
    auto left = std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now());
    return left.count() > 0 && wait_for(fd_, POLLIN, std::min(left, io_));
  }
  // Writable, and the peer has not gone (a closed event stream ends its writer).
  bool is_writable() const override {
    if (!wait_for(fd_, POLLOUT, io_)) return false;
    char probe;
    return !(wait_for(fd_, POLLIN, milliseconds(0)) && ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
  }
  ssize_t read(char* ptr, size_t size) override {
    if (at_ == held_) {
      // A large read goes straight to the caller; a small one fills the buffer first.
      if (size >= sizeof buffer_) return receive(ptr, size);
      ssize_t n = receive(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      at_ = 0;
      held_ = static_cast<std::size_t>(n);
    }
    std::size_t n = std::min(size, held_ - at_);
    std::memcpy(ptr, buffer_ + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!wait_for(fd_, POLLOUT, io_)) return -1;
    ssize_t n;
    do n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t receive(char* ptr, size_t size) {
    if (!is_readable()) return -1;
    ssize_t n;
    do n = ::recv(fd_, ptr, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }
  void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (get(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_INET) return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(in->sin_port);
  }

  int fd_;
  Clock::time_point deadline_;
  milliseconds io_;
  char buffer_[4096];
  std::size_t at_ = 0, held_ = 0;
};

enum class Head { Complete, Late, TooLarge };

// Waits, without consuming anything, until the socket holds a whole request head (up to
// the blank line). The low-water mark makes each wait last until more bytes came, so a
// client that trickles its head costs no busy loop.
Head wait_for_request_head(int fd, Clock::time_point deadline, std::size_t max) {
  std::string buf(max, '\0');
  std::size_t seen = 0;
  Head result = Head::Late;
  for (;;) {
    int lowat = static_cast<int>(seen + 1);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !wait_for(fd, POLLIN, left)) break;
    ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0 || static_cast<std::size_t>(n) == seen) break;  // closed, failed, or half-closed
    std::size_t from = seen > 3 ? seen - 3 : 0;
    if (std::string_view(buf.data(), static_cast<std::size_t>(n)).find("\r\n\r\n", from) != std::string_view::npos) {
      result = Head::Complete;
      break;
    }
    seen = static_cast<std::size_t>(n);
    if (seen >= max) {
      result = Head::TooLarge;
      break;
    }
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
  return result;
}

// A short answer for a connection that gets no further.
void answer_and_close(int fd, int status, const char* reason) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                     "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  (void)::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Runs every accepted connection on a thread of its own; shutdown waits for them all.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      ++running_;
    }
    auto job = [this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mu_);
      --running_;
      done_.notify_all();
    };
    try {
      std::thread(job).detach();
    } catch (const std::system_error&) {
      job();  // no thread to be had: serve it here rather than drop it
    }
  }
  void shutdown() override {
    std::unique_lock lock(mu_);
    done_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable done_;
  std::size_t running_ = 0;
};

}  // namespace

GuardedServer::GuardedServer(HttpLimits limits) : limits_(limits) {
  new_task_queue = [] { return new ThreadPerConnection; };
  set_keep_alive_max_count(1);
  set_payload_max_length(limits_.body_max);
  auto io = std::chrono::duration_cast<std::chrono::seconds>(limits_.io_timeout);
  set_read_timeout(io);
  set_write_timeout(io);
}

int GuardedServer::bind_loopback(int port) {
  int bound = port > 0 ? (bind_to_port("127.0.0.1", port) ? port : -1) : bind_to_any_port("127.0.0.1");
  if (bound > 0) ::listen(svr_sock_, SOMAXCONN);  // the library's own queue holds only five
  return bound;
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  // Waiting for a head takes no serving slot: any local user can open connections and
  // send half a head, before a token could be read. When `max_connections` already wait,
  // the one that has waited longest is dropped, so a client that sends its head at once
  // always gets in.
  {
    std::lock_guard lock(heads_mu_);
    if (heads_.size() >= limits_.max_connections) {
      answer_and_close(heads_.front(), 408, "Request Timeout");
      ::shutdown(heads_.front(), SHUT_RDWR);  // its thread wakes, finds the end and closes it
      heads_.pop_front();
    }
    heads_.push_back(sock);
  }
  Head head = wait_for_request_head(sock, Clock::now() + limits_.head_deadline, limits_.head_max);
  bool dropped;
  {
    std::lock_guard lock(heads_mu_);
    auto before = heads_.size();
    heads_.remove(sock);
    dropped = heads_.size() == before;
  }
  struct Slot {
    std::atomic<std::size_t>& count;
    bool taken;
    Slot(std::atomic<std::size_t>& c, std::size_t max) : count(c), taken(++c <= max) {}
    ~Slot() { --count; }
  };
  bool served = false;
  if (dropped) {
    // answered when it was dropped
  } else if (head == Head::Late) {
    answer_and_close(sock, 408, "Request Timeout");
  } else if (head == Head::TooLarge) {
    answer_and_close(sock, 431, "Request Header Fields Too Large");
  } else if (Slot slot(active_, limits_.max_connections); !slot.taken) {
    answer_and_close(sock, 503, "Service Unavailable");
  } else {
    DeadlineStream stream(sock, Clock::now() + limits_.body_deadline, limits_.io_timeout);
    bool closed = false;
    served = process_request(stream, true, closed, nullptr);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return served;
}

BodyRead read_body_capped(const httplib::ContentReader& reader, std::size_t max, std::string& body) {
  bool too_large = false;
  bool ok = reader([&](const char* data, size_t n) {
    if (body.size() + n > max) {
      too_large = true;
      return false;
    }
    body.append(data, n);
    return true;
  });
  if (too_large) return BodyRead::TooLarge;
  return ok ? BodyRead::Complete : BodyRead::Failed;
}

}  // namespace tavrin
