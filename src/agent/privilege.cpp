/*
 * Runs one command through a launcher program once the human approval check has let it pass.
 * execute_elevated_command goes through the approval gate, then the text checks, then splits the
 * command into words and starts the launcher with them directly, so no shell here interprets the
 * text. The child's two output streams are collected in memory and become either the returned text
 * or an error.
 */
#include "agent/privilege.h"

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "agent/command_safety.h"
#include "agent/hitl_token.h"
#include "agent/safe_open.h"
#include "core/text.h"
#include "model/env_config.h"

extern char** environ;

namespace tavrin {
namespace {

constexpr const char* kElevationHint = "Prefer fs_write in the agent, or run elevated commands manually in Terminal.";

bool contains_any(std::string_view s, std::initializer_list<std::string_view> needles) {
  for (auto n : needles)
    if (s.find(n) != std::string_view::npos) return true;
  return false;
}

// Our environment without the variables that may carry an API key.
std::vector<std::string> child_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    // An entry without '=' makes find return npos, and substr then takes the whole entry as the
    // name.
    std::string_view name = entry.substr(0, entry.find('='));
    bool secret = false;
    for (auto key : kCloudApiKeyVars) secret = secret || name == key;
    if (!secret) out.emplace_back(entry);
  }
  return out;
}

// status is the raw waitpid value, to be read with WIFEXITED and WEXITSTATUS; it is not the exit
// code itself.
struct Finished {
  int status = 0;
  std::string out;
  std::string err;
};

// Starts `argv` with stdout and stderr captured and waits for it; the errno of a failed
// start otherwise.
Result<Finished, int> run_captured(const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return Err{errno};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return Err{e};
  }
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]), err_r(err_pipe[0]), err_w(err_pipe[1]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not carry close-on-exec, so the child keeps 1 and 2 while the
  // original pipe ends vanish at exec.
  posix_spawn_file_actions_adddup2(&fa, out_w.get(), 1);
  posix_spawn_file_actions_adddup2(&fa, err_w.get(), 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto env = child_environment();
  std::vector<char*> envp;
  // These pointers lead into env, which must stay alive and unchanged until the spawn call
  // returns.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // posix_spawnp hands back the error number as its result, so errno is not consulted.
  if (rc != 0) return Err{rc};
  // The parent's write ends must go before reading starts: while one stays open, read never
  // reports the end and the loop below never finishes.
  out_w = Fd();
  err_w = Fd();
  Finished f;
  pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
  std::string* sinks[2] = {&f.out, &f.err};
  int open_count = 2;
  char buf[8192];
  // Both pipes are drained together. Reading one to its end first could leave the child blocked on
  // the other once that pipe is full.
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll ignores negative descriptors, so a finished stream keeps its slot without waking
        // the loop again.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  // Without a successful wait the child would stay a zombie and status would remain 0, which reads
  // as success.
  while (::waitpid(pid, &f.status, 0) < 0 && errno == EINTR) {
  }
  return f;
}

}  // namespace

std::optional<std::string> elevation_command_rejected(std::string_view command) {
  std::string_view t = trim(command);
  if (t.empty()) return "Command cannot be empty.";
  if (t.size() > 4000) return "Command is too long for elevated execution.";
  // The explicit length 3 keeps the NUL in the set; a view built from the bare literal would end
  // before it.
  if (t.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos)
    return "Elevated commands cannot contain newlines.";
  if (contains_any(t, {"$(", "`", "${", "<(", ">("})) return "Elevated commands cannot contain command substitution.";
  // A plain substring test that knows no quoting: echo "a;b" is refused as well.
  if (contains_any(t, {"&&", "||", ";", "|"}))
    return "Elevated commands cannot chain operators (;, &&, ||, |). Run one command at a time.";
  return std::nullopt;
}

// With launcher L, the command "ls -l /root" becomes {L, ls, -l, /root}. Quotes get no special
// treatment here.
std::vector<std::string> elevation_argv(const std::string& launcher, std::string_view command) {
  std::vector<std::string> argv{launcher};
  for (auto w : split_unicode_words(command)) argv.emplace_back(w);
  return argv;
}

GateResult execute_elevated_command(HitlTokenState& state, std::string_view command,
                                    const std::optional<std::string>& approval_token, bool hitl_approved,
                                    const ElevationEnv& env) {
  const TokenEnv& tokens = env.tokens ? *env.tokens : system_token_env();
  TRY(enforce_hitl(state, command, HitlScope::Elevated, approval_token, hitl_approved, tokens));
  std::string detail = truncate_chars(command, 200);
  if (auto refusal = elevation_command_rejected(command))
    return Err{into_invoke_err(safety_blocked_error(*refusal, detail, kElevationHint))};
  auto argv = elevation_argv(env.launcher, command);
  // A first word the launcher would take for one of its own options.
  if (argv[1].starts_with('-'))
    return Err{into_invoke_err(safety_blocked_error("Command not allowed for elevation.", detail,
                                                    "Use agent file tools for writes, or run manually in Terminal."))};
  // A failed start comes back as an errno, a failed command through status. A child killed by a
  // signal counts as failed too, since WIFEXITED is false for it.
  auto run = run_captured(argv);
  if (!run.ok())
    return Err{into_invoke_err(
        internal_error("Failed to trigger administrator authentication.", errno_message(run.error())))};
  if (!WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0)
    return Err{into_invoke_err(shell_execution_error("Elevated command failed.", utf8_lossy(run->err)))};
  return utf8_lossy(run->out);
}

}  // namespace tavrin
