// The sandboxed shell (trust mode "yolo" with the sandbox setting): real bubblewrap, a
// real terminal, a loopback listener of the test as the network to reach.
#include "agent/terminal/shell_sandbox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>

#include "agent/agent_fixture.h"

namespace tavrin::testing {
namespace {

// A TCP listener on 127.0.0.1 that accepts connections in the kernel's backlog.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Folders outside the temporary folders, so that only the workspace bind makes one writable.
// A folder outside the sandbox's writable temporary folders: the build folder, unless the
// checkout itself lies below /tmp (as a fresh clone may), then a folder under /var/lib.
inline std::filesystem::path outside_base() {
  auto under_temp = [](const std::string& p) { return p.rfind("/tmp/", 0) == 0 || p.rfind("/var/tmp/", 0) == 0; };
  std::string build = std::filesystem::weakly_canonical(TAVRIN_BINARY_DIR).string();
  if (!under_temp(build + "/")) return std::filesystem::path(build) / "agent-test-scratch";
  return std::filesystem::path("/var/lib/tavrin-test-scratch");
}

class OutsideDir {
 public:
  explicit OutsideDir(const std::string& name) : path_(outside_base() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~OutsideDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class SandboxedShell : public ::testing::Test {
 protected:
  void set_trust(bool yolo, bool sandbox) {
    std::lock_guard lk(a.state().agent_settings.mu);
    a.state().agent_settings.settings.yolo = yolo;
    a.state().agent_settings.settings.sandbox_shell_in_yolo = sandbox;
    a.state().agent_settings.settings.workspace_root = workspace.path();
  }
  // Commands that name the data folder need the review's token before any sandbox.
  OJson run(const std::string& command) { return a.run_approved(command, {{"cwd", workspace.path().string()}}); }

  ScopedVault vault_;
  AgentApp a{"/bin/bash"};
  OutsideDir workspace{"workspace"};
  OutsideDir outside{"outside"};
};

TEST_F(SandboxedShell, NoNetworkAndWritesOnlyToWorkspaceAndTemp) {
  LoopbackListener listener;
  const std::string connect = "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(listener.port()) + " && echo connected";
  set_trust(true, false);  // yolo alone does not sandbox: the control run reaches the listener
  EXPECT_EQ(run(connect)["stdout"], "connected");

  set_trust(true, true);
  OJson net = run(connect);
  EXPECT_EQ(net["state"], "failed");
  EXPECT_EQ(net["stdout"].get<std::string>().find("connected"), std::string::npos);

  // The temporary folders are the sandbox's own: written to, read back, never the host's.
  struct WriteCase {
    std::filesystem::path file;
    bool allowed, on_host;
  };
  const std::string own = "tavrin-sandbox-own-" + std::to_string(::getpid());
  const WriteCase writes[] = {
      {workspace.path() / "inside.txt", true, true},
      {std::filesystem::path("/tmp") / own, true, false},
      {std::filesystem::path("/var/tmp") / own, true, false},
      {outside.path() / "outside.txt", false, false},
      {a.home().home() / "in-home.txt", a.home().home().string().rfind("/tmp/", 0) == 0, false},
  };
  for (const auto& w : writes) {
    OJson r = run("echo data > " + w.file.string() + " && cat " + w.file.string());
    EXPECT_EQ(r["success"], w.allowed) << w.file << ": " << r["stdout"];
    if (w.allowed) EXPECT_EQ(r["stdout"], "data") << w.file;
    EXPECT_EQ(std::filesystem::exists(w.file), w.on_host) << w.file;
  }
  auto audit = a.audit_lines();
  ASSERT_FALSE(audit.empty());
  EXPECT_EQ(audit.back()["sandboxed"], true);
}

TEST_F(SandboxedShell, AChangedSandboxRequirementReplacesTheSession) {
  set_trust(false, true);  // the sandbox setting alone does nothing in standard mode
  run("export TAVRIN_TEST_MARK=kept");
  set_trust(true, false);  // trust mode changed, sandbox still not required: same shell
  EXPECT_EQ(run("echo ${TAVRIN_TEST_MARK:-gone}")["stdout"], "kept");
  set_trust(true, true);  // now required: a new, sandboxed shell
  EXPECT_EQ(run("echo ${TAVRIN_TEST_MARK:-gone}")["stdout"], "gone");
  EXPECT_EQ(a.ok("shell_session_status")["shell"], "/bin/bash");

  auto profile = read_file(a.home().data_dir() / "yolo-shell.sb");
  ASSERT_TRUE(profile.ok());
  EXPECT_NE(profile.value().find("(allow file-write* (subpath \"" + workspace.path().string() + "\"))\n"),
            std::string::npos);
}

TEST_F(SandboxedShell, DesktopSocketFoldersAreHidden) {
  OutsideDir runtime("runtime");
  std::filesystem::create_directories(runtime.path() / "bus-folder");
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
  set_trust(true, true);
  OJson r = run("ls -A " + runtime.path().string() + " | wc -l");
  EXPECT_EQ(std::string(trim(r["stdout"].get<std::string>())), "0");
}

// Through /proc a sandboxed command must reach no host process: not the root folder of
// its parent (which would write to the real disk), not a process to signal.
TEST_F(SandboxedShell, NoPathLeadsToAHostProcess) {
  pid_t sleeper = ::fork();
  if (sleeper == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(sleeper, 0);
  set_trust(true, true);
  const std::string target = (outside.path() / "probe").string();
  const std::string host = std::to_string(::getpid()), other = std::to_string(sleeper);
  run("echo y > /proc/$PPID/root" + target + "; echo y > /proc/1/root" + target);
  EXPECT_FALSE(std::filesystem::exists(target)) << "a write through /proc reached the host's disk";

  OJson seen = run("test -e /proc/" + host + " && echo app-visible; test -e /proc/" + other +
                   " && echo sleeper-visible; kill -TERM " + other + " 2>/dev/null && echo signalled; echo done");
  EXPECT_EQ(seen["stdout"], "done");
  EXPECT_EQ(::waitpid(sleeper, nullptr, WNOHANG), 0) << "a host process was signalled from the sandbox";
  ::kill(sleeper, SIGKILL);
  ::waitpid(sleeper, nullptr, 0);
}

// What else the sandbox takes away: capabilities, the host's service sockets, most of /sys,
// and the application's own data folder (settings, audit log, chats).
TEST_F(SandboxedShell, HidesHostServicesAndTheDataFolder) {
  ASSERT_TRUE(write_file_atomic(a.home().data_dir() / "agent-settings.json", "{}"));
  set_trust(true, true);
  struct Case {
    std::string command, expected;
  } cases[] = {
      {"grep CapEff /proc/self/status | tr -d '\\t'", "CapEff:0000000000000000"},
      {"ls -A /run | wc -l", "0"},
      {"test -e /sys/kernel || test -e /sys/fs/cgroup || echo hidden", "hidden"},
      {"test -d /sys/devices/system/cpu && echo kept", "kept"},
      {"ls -A " + a.home().data_dir().parent_path().string() + " | wc -l", "0"},
      {"touch " + (a.home().data_dir() / "agent-settings.json").string() + " 2>/dev/null || echo refused",
       "refused"},
  };
  for (const auto& c : cases) {
    OJson r = run(c.command);
    EXPECT_EQ(std::string(trim(r["stdout"].get<std::string>())), c.expected) << c.command;
  }
  EXPECT_EQ(read_file(a.home().data_dir() / "agent-settings.json").value(), "{}");
}

// A Unix socket a host program listens on (a terminal multiplexer in /tmp, an agent in
// the home folder) cannot be reached from the sandbox; socket pairs inside it still work.
TEST_F(SandboxedShell, HostSocketsAreOutOfReach) {
  std::string probe;
  if (::access("/usr/bin/python3", X_OK) == 0)
    probe = "/usr/bin/python3 -c 'import socket,sys\na,b=socket.socketpair(); a.send(b\"p\"); print(b.recv(1).decode())\n"
            "try:\n socket.socket(socket.AF_UNIX).connect(sys.argv[1]); print(\"connected\")\n"
            "except OSError as e: print(e.errno)' ";
  else
    GTEST_SKIP() << "no python3 to play the client";
  TempDir tmp;
  for (const std::filesystem::path& place : {tmp.path() / "host.sock", workspace.path() / "agent.sock"}) {
    SCOPED_TRACE(place.string());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(place.string().size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, place.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    set_trust(true, false);  // the control run, unsandboxed, reaches it
    EXPECT_EQ(run(probe + place.string())["stdout"], "p\nconnected");
    int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_GE(accepted, 0);
    if (accepted >= 0) ::close(accepted);
    set_trust(true, true);
    EXPECT_EQ(run(probe + place.string())["stdout"], "p\n" + std::to_string(EACCES));
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "a sandboxed command reached a host socket";
    ::close(listener);
  }
}

// A host program that takes commands over its socket (a terminal multiplexer) runs none
// sent from the sandbox, whether its socket lies in the host's /tmp (hidden behind the
// sandbox's own) or in the workspace (in sight, but no socket can reach it).
TEST_F(SandboxedShell, AHostTerminalMultiplexerTakesNoCommand) {
  if (::access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "no tmux";
  TempDir tmp;
  const std::pair<std::filesystem::path, const char*> places[] = {{tmp.path() / "tmux.sock", "hidden"},
                                                                  {workspace.path() / "tmux.sock", "seen"}};
  for (const auto& [sock, sight] : places) {
    SCOPED_TRACE(sock.string());
    const std::filesystem::path mark = outside.path() / "MARK";
    const std::string tmux = "/usr/bin/tmux -f /dev/null -S '" + sock.string() + "' ";
    ASSERT_EQ(std::system((tmux + "new-session -d -s host 'sleep 600'").c_str()), 0);
    struct Stop {
      std::string command;
      ~Stop() { (void)!std::system(command.c_str()); }
    } stop{tmux + "kill-server 2>/dev/null"};
    auto windows = [&] {
      std::string out;
      if (FILE* p = ::popen((tmux + "list-windows 2>/dev/null | wc -l").c_str(), "r")) {
        char buf[32] = {};
        if (std::fgets(buf, sizeof buf, p)) out = trim(buf);
        ::pclose(p);
      }
      return out;
    };
    const std::string attack = tmux + "new-window 'id > " + mark.string() + "; sleep 600'";
    set_trust(true, true);
    EXPECT_EQ(run("test -e " + sock.string() + " && echo seen || echo hidden")["stdout"], sight);
    OJson r = run(attack);
    EXPECT_EQ(r["success"], false) << r["stdout"];
    EXPECT_EQ(windows(), "1") << "the host's multiplexer took a command from the sandbox";
    EXPECT_FALSE(std::filesystem::exists(mark));

    set_trust(true, false);  // the control run, unsandboxed, gets its window
    EXPECT_EQ(run(attack)["success"], true);
    EXPECT_EQ(windows(), "2");
    for (int i = 0; i < 3000 && !std::filesystem::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(mark));
    std::filesystem::remove(mark);
  }
}

// The ways past a filter of socket() alone: a socket made through io_uring, and a datagram
// socket pair that sends to a path. Both reach the host's sockets unsandboxed and nothing
// sandboxed; a stream socket pair still works.
TEST_F(SandboxedShell, NoSocketReachesAHostSocketPastTheFilter) {
  const std::filesystem::path stream_path = workspace.path() / "stream.sock", dgram_path = workspace.path() / "dgram.sock";
  auto bound = [](int type, const std::filesystem::path& place) {
    int fd = ::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, place.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << place;
    return fd;
  };
  int stream = bound(SOCK_STREAM, stream_path), dgram = bound(SOCK_DGRAM, dgram_path);
  ASSERT_EQ(::listen(stream, 4), 0);
  // What reached the host's sockets since the last look (and takes it).
  auto arrived = [&] {
    bool any = false;
    for (int c; (c = ::accept(stream, nullptr, nullptr)) >= 0; any = true) ::close(c);
    char buf[16];
    while (::recv(dgram, buf, sizeof buf, 0) > 0) any = true;
    return any;
  };
  // The probe runs from the workspace: a build folder under /tmp is out of the sandbox's sight.
  const std::filesystem::path probe_copy = stream_path.parent_path() / "socket-probe";
  std::filesystem::copy_file(TAVRIN_SOCKET_PROBE_PATH, probe_copy, std::filesystem::copy_options::overwrite_existing);
  const std::string probe = probe_copy.string() + " ";
  struct Case {
    std::string args, unsandboxed, sandboxed;
  } cases[] = {
      {"uring " + stream_path.string(), "connected", std::to_string(ENOSYS)},
      {"dgram " + dgram_path.string(), "sent", std::to_string(EACCES)},
      {"pair", "pair", "pair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    set_trust(true, false);
    std::string control = run(probe + c.args)["stdout"];
    if (c.args.rfind("uring", 0) == 0 && control != c.unsandboxed)
      std::cout << "io_uring is not available here (" << control << "); the sandboxed run is still checked\n";
    else
      EXPECT_EQ(control, c.unsandboxed);
    arrived();
    set_trust(true, true);
    EXPECT_EQ(run(probe + c.args)["stdout"], c.sandboxed);
    EXPECT_FALSE(arrived()) << "a sandboxed command reached a host socket";
  }
  ::close(stream);
  ::close(dgram);
}

// A socket of the app's that some library left without close-on-exec is not handed on.
TEST_F(SandboxedShell, NoDescriptorOfTheAppCrossesIntoTheSandbox) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  set_trust(true, true);
  for (int fd : pair)
    EXPECT_EQ(run("ls /proc/self/fd/" + std::to_string(fd) + " >/dev/null 2>&1 && echo open || echo closed")["stdout"],
              "closed")
        << fd;
  ::close(pair[0]);
  ::close(pair[1]);
}

// A workspace under the temporary folder stays the host's and writable; the rest of the
// host's /tmp stays out of sight.
TEST_F(SandboxedShell, AWorkspaceUnderTheTemporaryFolderStaysWritable) {
  TempDir ws, beside;
  ASSERT_TRUE(write_file_atomic(beside.path() / "host-file", "host"));
  {
    std::lock_guard lk(a.state().agent_settings.mu);
    a.state().agent_settings.settings.yolo = true;
    a.state().agent_settings.settings.sandbox_shell_in_yolo = true;
    a.state().agent_settings.settings.workspace_root = ws.path();
  }
  OJson r = a.run("echo kept > note.txt && cat " + (beside.path() / "host-file").string() + " 2>/dev/null || echo hidden",
                  {{"cwd", ws.path().string()}});
  EXPECT_EQ(r["stdout"], "hidden");
  EXPECT_EQ(read_file(ws.path() / "note.txt").value(), "kept\n");
}

// A workspace chosen inside the data folder (a knowledge folder) stays usable.
TEST_F(SandboxedShell, AWorkspaceInsideTheDataFolderStaysWritable) {
  std::filesystem::path inner = a.home().data_dir() / "knowledge";
  std::filesystem::create_directories(inner);
  set_trust(true, true);
  {
    std::lock_guard lk(a.state().agent_settings.mu);
    a.state().agent_settings.settings.workspace_root = inner;
  }
  OJson r = a.run_approved("echo kept > note.txt && ls " + a.home().data_dir().string(), {{"cwd", inner.string()}});
  EXPECT_EQ(r["stdout"], "knowledge");
  EXPECT_EQ(read_file(inner / "note.txt").value(), "kept\n");
}

TEST(SandboxProfile, TextAndEscaping) {
  EXPECT_EQ(sandbox_profile_text("/w/my \"quoted\" d\\ir \xC3\xA9"),
            "(version 1)\n"
            "; Tavrin YOLO shell sandbox \xE2\x80\x94 network off, writes limited to workspace + temp\n"
            "(deny default)\n"
            "(allow process-fork)\n"
            "(allow process-exec)\n"
            "(allow signal)\n"
            "(allow file-read*)\n"
            "(allow file-write* (subpath \"/w/my \\\"quoted\\\" d\\\\ir \xC3\xA9\"))\n"
            "(allow file-write* (subpath \"/tmp\"))\n"
            "(allow file-write* (subpath \"/var/tmp\"))\n"
            "(allow sysctl-read)\n"
            "(deny network*)\n");
  EXPECT_NE(sandbox_profile_text("/w/bad\xFF").find("/w/bad\xEF\xBF\xBD\""), std::string::npos);
}

TEST(SandboxProfile, LauncherArgumentsAreAVectorEndingInTheShell) {
  ScratchHome home;
  auto launch = sandboxed_shell_command("/some root/with 'quote'", "/bin/zsh", {"-f"});
  ASSERT_TRUE(launch.ok()) << launch.error();
  EXPECT_EQ(launch->program, "bwrap");
  const auto& args = launch->args;
  auto has = [&](std::initializer_list<const char*> seq) {
    std::vector<std::string> want(seq.begin(), seq.end());
    return std::search(args.begin(), args.end(), want.begin(), want.end()) != args.end();
  };
  EXPECT_TRUE(has({"--ro-bind", "/", "/"}));
  EXPECT_TRUE(has({"--unshare-all"}));
  EXPECT_TRUE(has({"--die-with-parent"}));
  EXPECT_TRUE(has({"--cap-drop", "ALL"}));
  EXPECT_TRUE(has({"--proc", "/proc"}));
  EXPECT_TRUE(has({"--bind-try", "/some root/with 'quote'", "/some root/with 'quote'"}));
  EXPECT_TRUE(has({"--tmpfs", "/tmp"}));
  EXPECT_TRUE(has({"--tmpfs", "/var/tmp"}));
  EXPECT_FALSE(has({"--bind-try", "/tmp", "/tmp"}));
  if (!unix_socket_filter().empty()) {
    ASSERT_TRUE(launch->inherited && launch->inherited->valid());
    const std::string fd = std::to_string(launch->inherited->get());
    EXPECT_TRUE(has({"--seccomp", fd.c_str()}));
    EXPECT_EQ(::fcntl(launch->inherited->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC) << "only the shell's child may keep it";
  }
  ASSERT_GE(args.size(), 3u);
  EXPECT_EQ((std::vector<std::string>(args.end() - 3, args.end())),
            (std::vector<std::string>{"--", "/bin/zsh", "-f"}));
  // A folder the session shares is bound read-only after everything that hides folders.
  TempDir script;
  auto with_script = sandboxed_shell_command("/w", "/bin/zsh", {"-f"}, {script.path()});
  ASSERT_TRUE(with_script.ok()) << with_script.error();
  const auto& b = with_script->args;
  const std::string dir = std::filesystem::weakly_canonical(script.path()).string();
  auto at = std::find(b.begin(), b.end(), "--ro-bind-try");
  while (at != b.end() && (b.end() - at < 3 || at[1] != dir)) at = std::find(at + 1, b.end(), "--ro-bind-try");
  ASSERT_NE(at, b.end());
  EXPECT_EQ(at[2], dir);
  for (auto later = at; later != b.end(); ++later) EXPECT_NE(*later, "--tmpfs") << "a folder hidden over the shared one";
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "yolo-shell.sb"));
}

}  // namespace
}  // namespace tavrin::testing
