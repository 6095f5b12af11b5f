/*
 * Starts the bridge as a child process whose standard output is a pipe, takes port and token from
 * the first line it prints, and kills and reaps it on destruction.
 */
#include "support/http_bridge.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>

namespace tavrin::testing {

HttpBridge::HttpBridge() {
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    // envp replaces the whole environment, so the child inherits none of the test's own variables.
    std::string home = "HOME=" + dir_.path().string();
    char* envp[] = {home.data(), const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("SHELL=/bin/bash"),
                    const_cast<char*>("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"), nullptr};
    std::string bridge = bridge_path();
    char* argv[] = {bridge.data(), const_cast<char*>("--http"), nullptr};
    ::execve(bridge.c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  std::smatch m;
  // A line ending in :8123/#token=ab12 gives m[1] = 8123 and m[2] = ab12; without a match m is
  // empty and port_ stays 0.
  EXPECT_TRUE(std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/#token=(\w+))"))) << line;
  if (m.size() == 3) {
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }
}

HttpBridge::~HttpBridge() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

long HttpBridge::rss_kib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  // stol skips the blanks after the label and stops at the unit.
  for (std::string l; std::getline(status, l);)
    if (l.rfind("VmRSS:", 0) == 0) return std::stol(l.substr(6));
  return -1;
}

}  // namespace tavrin::testing
