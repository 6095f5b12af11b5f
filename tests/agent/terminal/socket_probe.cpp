// Tries one way to reach the Unix socket at a path and prints what came of it: "connected"
// or "sent" when it got through, "pair" when a socket pair carried a byte, otherwise the
// errno of the call that failed. The sandbox tests run it inside and outside the sandbox.
//   socket-probe uring PATH   a socket made through io_uring, then connect()
//   socket-probe dgram PATH   a datagram socket pair, then sendto() the path
//   socket-probe pair         a stream socket pair, one byte through it
#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int fail() {
  std::printf("%d\n", errno);
  return 0;
}

sockaddr_un address(const char* path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  return addr;
}

// socket(AF_UNIX, SOCK_STREAM) as one io_uring request; the descriptor or -1 (errno set).
int uring_socket() {
  io_uring_params p{};
  int ring = static_cast<int>(::syscall(__NR_io_uring_setup, 1, &p));
  if (ring < 0) return -1;
  std::size_t sq_size = p.sq_off.array + p.sq_entries * sizeof(unsigned);
  std::size_t cq_size = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
  if (p.features & IORING_FEAT_SINGLE_MMAP) sq_size = cq_size = std::max(sq_size, cq_size);
  auto* sq = static_cast<char*>(::mmap(nullptr, sq_size, PROT_READ | PROT_WRITE, MAP_SHARED, ring, IORING_OFF_SQ_RING));
  char* cq = (p.features & IORING_FEAT_SINGLE_MMAP)
                 ? sq
                 : static_cast<char*>(::mmap(nullptr, cq_size, PROT_READ | PROT_WRITE, MAP_SHARED, ring, IORING_OFF_CQ_RING));
  auto* sqes = static_cast<io_uring_sqe*>(
      ::mmap(nullptr, p.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE, MAP_SHARED, ring, IORING_OFF_SQES));
  if (sq == MAP_FAILED || cq == MAP_FAILED || sqes == MAP_FAILED) return -1;
  io_uring_sqe& e = sqes[0];
  std::memset(&e, 0, sizeof e);
  e.opcode = IORING_OP_SOCKET;
  e.fd = AF_UNIX;
  e.off = SOCK_STREAM;
  auto* tail = reinterpret_cast<std::atomic<unsigned>*>(sq + p.sq_off.tail);
  unsigned t = tail->load(std::memory_order_acquire);
  reinterpret_cast<unsigned*>(sq + p.sq_off.array)[t & (p.sq_entries - 1)] = 0;
  tail->store(t + 1, std::memory_order_release);
  if (::syscall(__NR_io_uring_enter, ring, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0) return -1;
  auto* head = reinterpret_cast<std::atomic<unsigned>*>(cq + p.cq_off.head);
  unsigned h = head->load(std::memory_order_acquire);
  const io_uring_cqe& done = reinterpret_cast<io_uring_cqe*>(cq + p.cq_off.cqes)[h & (p.cq_entries - 1)];
  if (done.res < 0) {
    errno = -done.res;
    return -1;
  }
  return done.res;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "pair") {
    int sv[2];
    char got = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0 || ::write(sv[0], "p", 1) != 1 || ::read(sv[1], &got, 1) != 1)
      return fail();
    std::printf("pair\n");
    return 0;
  }
  if (argc < 3) return 2;
  sockaddr_un addr = address(argv[2]);
  if (mode == "uring") {
    int fd = uring_socket();
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail();
    std::printf("connected\n");
    return 0;
  }
  if (mode == "dgram") {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) != 0 ||
        ::sendto(sv[0], "p", 1, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 1)
      return fail();
    std::printf("sent\n");
    return 0;
  }
  return 2;
}
