// The whole-file writer and the line appender never replace or write into a device, a pipe
// or a socket that sits where the file should be; regular files and new names work.
#include "core/atomic_file.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "support/test_paths.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Makes a special file of each kind this machine lets us make: a pipe and a socket always,
// a character device (a copy of /dev/null's numbers) when we may create devices.
std::vector<std::pair<std::string, fs::path>> special_files(const fs::path& dir) {
  std::vector<std::pair<std::string, fs::path>> out;
  if (::mkfifo((dir / "pipe").c_str(), 0600) == 0) out.emplace_back("pipe", dir / "pipe");
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = (dir / "sock").string();
  if (sock.size() < sizeof addr.sun_path) {
    std::copy(sock.begin(), sock.end(), addr.sun_path);
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) out.emplace_back("socket", dir / "sock");
  }
  ::close(s);
  if (::mknod((dir / "device").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) out.emplace_back("device", dir / "device");
  return out;
}

TEST(AtomicFile, WritersLeaveDevicesPipesAndSocketsAlone) {
  testing::TempDir dir;
  auto specials = special_files(dir.path());
  ASSERT_GE(specials.size(), 2u);
  const std::pair<const char*, std::function<Status(const fs::path&)>> writers[] = {
      {"write_file_atomic", [](const fs::path& p) { return write_file_atomic(p, "x"); }},
      {"append_line", [](const fs::path& p) { return append_line(p, "x"); }},
  };
  for (const auto& [kind, path] : specials) {
    struct stat before {};
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    for (const auto& [writer, write] : writers) {
      SCOPED_TRACE(std::string(writer) + " on a " + kind);
      Status st = write(path);
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error(), path.string() + " is not a regular file (a device, pipe or socket); it was left as it is.");
      struct stat after {};
      ASSERT_EQ(::lstat(path.c_str(), &after), 0);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
  }
  for (const auto& [writer, write] : writers) {
    fs::path fresh = dir.path() / (std::string(writer) + ".txt");
    EXPECT_TRUE(write(fresh).ok()) << writer;
    EXPECT_TRUE(write(fresh).ok()) << writer << " over its own regular file";
  }
  EXPECT_EQ(read_file(dir.path() / "append_line.txt").value(), "x\nx\n");
  EXPECT_EQ(read_file(dir.path() / "write_file_atomic.txt").value(), "x");
}

}  // namespace
}  // namespace tavrin
