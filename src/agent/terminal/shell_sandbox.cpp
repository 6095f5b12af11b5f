#include "agent/terminal/shell_sandbox.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"

namespace tavrin {
namespace {

constexpr std::string_view kProfileName = "yolo-shell.sb";
constexpr std::string_view kLauncher = "bwrap";

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_socket(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The folder the way the sandbox's mount table sees it: links resolved, so a bind of a
// linked folder lands where the files really are.
std::string real_path(const fs::path& p) {
  std::error_code ec;
  auto canon = fs::weakly_canonical(p, ec);
  return (ec ? p : canon).string();
}

// Folders whose sockets reach the desktop session and the system's services: the per-user
// runtime folder (session bus, and on many systems the display server) and all of /run
// (system bus, service sockets). A folder inside another one of the list is covered by it.
std::vector<std::string> socket_dirs() {
  std::vector<std::string> dirs;
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) dirs.push_back(real_path(rt));
  dirs.push_back(real_path("/run"));
  std::vector<std::string> out;
  for (const auto& d : dirs) {
    if (!is_dir(d)) continue;
    bool covered = false;
    for (const auto& other : dirs) covered = covered || (other != d && path_within(d, other) && is_dir(other));
    if (!covered && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  }
  return out;
}

// A session bus reached through a socket file ("unix:path=/x/bus,guid=..."): the file is
// covered with /dev/null so a connect fails even where its folder stays visible.
std::vector<std::string> bus_socket_files() {
  std::vector<std::string> out;
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!addr) return out;
  std::string_view rest(addr);
  while (!rest.empty()) {
    auto semi = rest.find(';');
    std::string_view one = rest.substr(0, semi);
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    if (one.rfind("unix:", 0) != 0) continue;
    auto at = one.find("path=");
    if (at == std::string_view::npos) continue;
    std::string_view path = one.substr(at + 5);
    path = path.substr(0, path.find(','));
    std::string real = real_path(std::string(path));
    if (is_socket(real)) out.push_back(real);
  }
  return out;
}

void push(std::vector<std::string>& v, std::initializer_list<std::string_view> items) {
  for (auto s : items) v.emplace_back(s);
}

}  // namespace

const std::vector<std::string>& sandbox_temp_dirs() {
  static const std::vector<std::string> dirs = {"/tmp", "/var/tmp"};
  return dirs;
}

std::string escape_profile_string(std::string_view text) {
  std::string s = replace_all(std::string(text), "\\", "\\\\");
  return replace_all(std::move(s), "\"", "\\\"");
}

std::string sandbox_profile_text(const fs::path& workspace_root) {
  const auto& tmp = sandbox_temp_dirs();
  std::string out;
  out += "(version 1)\n";
  out += "; Tavrin YOLO shell sandbox \xE2\x80\x94 network off, writes limited to workspace + temp\n";
  out += "(deny default)\n";
  out += "(allow process-fork)\n";
  out += "(allow process-exec)\n";
  out += "(allow signal)\n";
  out += "(allow file-read*)\n";
  for (const std::string& dir : {utf8_lossy(workspace_root.string()), tmp[0], tmp[1]})
    out += "(allow file-write* (subpath \"" + escape_profile_string(dir) + "\"))\n";
  out += "(allow sysctl-read)\n";
  out += "(deny network*)\n";
  return out;
}

std::string unix_socket_filter() {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  return {};
#endif
  // Jumps count the instructions they skip; the three verdicts close the program.
  constexpr std::uint8_t kCount = 20;
  constexpr std::uint8_t kAllow = kCount - 3, kRefuse = kCount - 2, kNoSys = kCount - 1;
  auto to = [](std::uint8_t target, std::uint8_t here) { return static_cast<std::uint8_t>(target - here - 1); };
  const sock_filter program[kCount] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, to(kNoSys, 1)),  // another ABI: its calls look different
      /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, to(kNoSys, 3), 0),  // the x32 ABI
#else
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
#endif
      // io_uring would make and connect sockets without the calls checked here.
      /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, to(kNoSys, 4), 0),
      /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_enter, to(kNoSys, 5), 0),
      /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_register, to(kNoSys, 6), 0),
      /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, to(10, 7)),
      /* 8 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),  // the family (low half)
      /* 9 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, to(kRefuse, 9), to(kAllow, 9)),
      // A connected pair (stream, sequenced packets) talks only to itself; a datagram one
      // could send to, or connect to, any socket file it names.
      /* 10 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 0, to(kAllow, 10)),
      /* 11 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      /* 12 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, to(kAllow, 12)),
      /* 13 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),  // the type and its flags
      /* 14 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~static_cast<std::uint32_t>(SOCK_NONBLOCK | SOCK_CLOEXEC)),
      /* 15 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOCK_STREAM, to(kAllow, 15), 0),
      /* 16 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOCK_SEQPACKET, to(kAllow, 16), to(kRefuse, 16)),
      /* 17 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 18 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
      /* 19 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
  };
  return std::string(reinterpret_cast<const char*>(program), sizeof program);
}

std::vector<std::string> bwrap_arguments(const fs::path& workspace_root, const std::string& shell,
                                         const std::vector<std::string>& shell_args, int filter_fd,
                                         const std::vector<fs::path>& shared) {
  std::vector<std::string> a;
  // Namespaces of its own for everything (processes, network, IPC, host name, cgroups, and
  // users where the system allows it), no capabilities, and it ends with the app. The
  // terminal stays the shell's controlling terminal: job control and Ctrl-C need it, and
  // no process outside the sandbox reads from that terminal, so input pushed into it
  // (TIOCSTI) reaches only the sandboxed shell itself.
  push(a, {"--unshare-all", "--die-with-parent", "--cap-drop", "ALL"});
  // The host's files read-only; a minimal /dev, a /proc that shows only the sandbox's own
  // processes, and of /sys only the device tree.
  push(a, {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/sys"});
  for (const char* dir : {"/sys/block", "/sys/bus", "/sys/class", "/sys/dev", "/sys/devices"})
    push(a, {"--ro-bind-try", dir, dir});
  // Temporary folders of its own: the host's hold the sockets of its programs (terminal
  // multiplexers, display servers, agents, other buses) and their files.
  for (const auto& dir : sandbox_temp_dirs()) push(a, {"--tmpfs", real_path(dir)});
  std::string root = real_path(workspace_root);
  auto holds_workspace = [&](const std::string& dir) { return path_within(root, dir); };
  // A socket folder that holds the workspace is hidden before the writable binds, so the
  // workspace inside it stays writable; every other one after them, so a socket folder
  // that lies inside a writable folder (a runtime folder under /tmp) stays hidden too.
  // "-try" lets a missing folder pass (nothing can be written there).
  const auto sockets = socket_dirs();
  for (const auto& dir : sockets)
    if (holds_workspace(dir)) push(a, {"--tmpfs", dir});
  push(a, {"--bind-try", root, root});
  for (const auto& dir : sockets)
    if (!holds_workspace(dir)) push(a, {"--tmpfs", dir});
  if (is_dir("/tmp/.X11-unix")) push(a, {"--tmpfs", "/tmp/.X11-unix"});
  for (const auto& sock : bus_socket_files()) push(a, {"--ro-bind", "/dev/null", sock});
  // The application's data folder (settings, audit log, chats, knowledge) is hidden,
  // so a sandboxed command can neither read the chats nor change the settings that decide
  // its own trust. A workspace chosen inside it (a knowledge folder) stays reachable, as
  // long as it does not hold the settings file.
  if (auto data = app_data_root(); data.ok() && is_dir(data.value())) {
    std::string hidden = real_path(data.value());
    push(a, {"--tmpfs", hidden});
    auto own = app_data_dir();
    if (path_below(root, hidden) && own.ok() && !path_within(real_path(own.value()), root))
      push(a, {"--bind-try", root, root});
  }
  // Last, so that no folder hidden above covers them.
  for (const auto& dir : shared) {
    std::string real = real_path(dir);
    push(a, {"--ro-bind-try", real, real});
  }
  if (filter_fd >= 0) push(a, {"--seccomp", std::to_string(filter_fd)});
  a.emplace_back("--");
  a.push_back(shell);
  a.insert(a.end(), shell_args.begin(), shell_args.end());
  return a;
}

Result<LaunchCommand> sandboxed_shell_command(const fs::path& workspace_root, const std::string& shell,
                                              const std::vector<std::string>& shell_args,
                                              const std::vector<fs::path>& shared) {
  auto dir = app_data_dir();
  if (!dir.ok()) return Err{"app data dir: " + dir.error()};
  fs::path profile = dir.value() / std::string(kProfileName);
  TRY(write_file_atomic(profile, sandbox_profile_text(workspace_root)));
  std::shared_ptr<Fd> filter;
  if (std::string bpf = unix_socket_filter(); !bpf.empty()) {
    filter = std::make_shared<Fd>(::memfd_create("tavrin-sandbox-filter", MFD_CLOEXEC));
    if (!filter->valid()) return Err{"sandbox filter: " + errno_message(errno)};
    TRY(write_all_fd(filter->get(), bpf));
    if (::lseek(filter->get(), 0, SEEK_SET) != 0) return Err{"sandbox filter: " + errno_message(errno)};
  }
  int fd = filter ? filter->get() : -1;
  return LaunchCommand{std::string(kLauncher), bwrap_arguments(workspace_root, shell, shell_args, fd, shared), filter};
}

}  // namespace tavrin
