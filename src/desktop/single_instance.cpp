/*
 * Lets one process per user hold a file lock and later ones reach it over a Unix socket.
 * claim_single_instance locks before it makes the socket, because making it removes the old socket
 * file. The holder hands its claim to serve_show_requests, which watches the socket on the main
 * loop; requests sent in between wait in the listen queue. Each accepted peer gets a heap
 * Connection, ended by its data watch or its timer, both through close_connection.
 */
#include "desktop/single_instance.h"

#include <glib-unix.h>
#include <glib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/atomic_file.h"
#include "core/fd.h"
#include "core/identity.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

constexpr const char kShow[] = "show\n";
constexpr int kConnectTries = 50;       // a tenth of a second apart: the first one may be starting
constexpr int kRequestTimeoutMs = 2000;  // for a peer that connects and says nothing

fs::path instance_dir() { return fs::path(g_get_user_runtime_dir()) / std::string(kAppIdentifier); }

std::optional<sockaddr_un> socket_address() {
  std::string path = (instance_dir() / "instance.sock").string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The final null needs room too: with Linux's 108 bytes of sun_path, a path of 107 characters
  // fits and one of 108 gives no address.
  if (path.size() >= sizeof addr.sun_path) return std::nullopt;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

int listen_socket() {
  auto addr = socket_address();
  if (!addr) return -1;
  Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return -1;
  ::unlink(addr->sun_path);  // left by an instance that ended without cleaning up; we hold the lock
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return -1;
  ::chmod(addr->sun_path, 0600);
  if (listen(fd.get(), 8) != 0) return -1;
  return fd.release();
}

// The kernel supplies the peer's user id, not the peer itself; a failed query counts as another
// user.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

struct Connection {
  std::function<void()>* on_show;
  std::string received;
  guint timeout = 0;
};

// Cancels the timer before freeing c, since the timer's Expiry points to it. The data watch passes
// the return value on to end itself.
gboolean close_connection(int fd, Connection* c) {
  if (c->timeout) g_source_remove(c->timeout);
  ::close(fd);
  delete c;
  return G_SOURCE_REMOVE;
}

gboolean on_connection_data(gint fd, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  char buf[64];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
  if (n > 0) c->received.append(buf, static_cast<std::size_t>(n));
  // The word may come in pieces: sizeof kShow is 6 with its null, so fewer than 5 bytes wait for
  // more. End of stream or a read error falls through and compares what has come; a longer text
  // matches nothing.
  if (c->received.size() < sizeof kShow - 1 && n > 0) return G_SOURCE_CONTINUE;
  if (c->received == kShow) (*c->on_show)();
  return close_connection(fd, c);
}

gboolean on_listen_ready(gint fd, GIOCondition, gpointer data) {
  int conn = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (conn < 0) return G_SOURCE_CONTINUE;
  if (!same_user(conn)) {
    ::close(conn);
    return G_SOURCE_CONTINUE;
  }
  auto* c = new Connection{static_cast<std::function<void()>*>(data), {}, 0};
  guint watch = g_unix_fd_add(conn, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_connection_data, c);
  struct Expiry {
    guint watch;
    int fd;
    Connection* c;
  };
  // Removes the watch before the descriptor closes, and zeroes timeout so that close_connection
  // leaves the running source to the return value below. The destroy callback frees the Expiry on
  // either ending.
  c->timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, kRequestTimeoutMs, +[](gpointer p) -> gboolean {
    auto* e = static_cast<Expiry*>(p);
    g_source_remove(e->watch);
    e->c->timeout = 0;
    close_connection(e->fd, e->c);
    return G_SOURCE_REMOVE;
  }, new Expiry{watch, conn, c}, [](gpointer p) { delete static_cast<Expiry*>(p); });
  return G_SOURCE_CONTINUE;
}

}  // namespace

Result<std::optional<InstanceClaim>> claim_single_instance() {
  fs::path dir = instance_dir();
  TRY(ensure_dir(dir));
  std::string lock_path = (dir / "instance.lock").string();
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return Err{"cannot open " + lock_path + ": " + errno_message(errno)};
  // The lock belongs to the open file, not its name, so a lock file left by a crashed process
  // blocks no one.
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<InstanceClaim>{};
    return Err{"cannot lock " + lock_path + ": " + errno_message(errno)};
  }
  return std::optional<InstanceClaim>{InstanceClaim{lock.release(), listen_socket()}};
}

// 50 tries, 100 ms apart, give about 5 seconds. Only connecting is retried; success means the word
// was sent, not that the window was shown.
Status ask_running_instance_to_show() {
  auto addr = socket_address();
  if (!addr) return Err_("the runtime folder's path is too long for a socket");
  int last_error = 0;
  for (int i = 0; i < kConnectTries; ++i) {
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return Err{"cannot make a socket: " + errno_message(errno)};
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      if (::write(fd.get(), kShow, sizeof kShow - 1) == static_cast<ssize_t>(sizeof kShow - 1)) return {};
      return Err{"cannot send to the running instance: " + errno_message(errno)};
    }
    last_error = errno;
    g_usleep(100 * 1000);
  }
  return Err{"cannot reach the running instance: " + errno_message(last_error)};
}

// The function moves to the heap because the watch and each Connection keep a plain pointer to it
// after this call returns.
void serve_show_requests(const InstanceClaim& claim, std::function<void()> on_show) {
  if (claim.listen_fd < 0) return;
  g_unix_fd_add(claim.listen_fd, G_IO_IN, on_listen_ready, new std::function<void()>(std::move(on_show)));
}

}  // namespace tavrin
