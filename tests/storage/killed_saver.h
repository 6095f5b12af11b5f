// Kills a process that saves in a loop at a random point of one of its saves: the child
// calls `save(round)` for round 1, 2, ... (exiting 3 when a save fails); the parent times
// two saves and sends SIGKILL at a random moment within the length of one. The caller
// then checks what the kill left on disk.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

namespace tavrin::testing {

inline void kill_a_saver_midway(const std::function<bool(int round)>& save, std::mt19937& random) {
  int ticks[2];
  ASSERT_EQ(::pipe(ticks), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ticks[0]);
    for (int round = 1;; ++round) {
      if (!save(round)) ::_exit(3);
      char tick = 1;
      if (::write(ticks[1], &tick, 1) != 1) ::_exit(4);
    }
  }
  ::close(ticks[1]);
  // Time two saves, then kill the saver at a random point of a later one.
  auto wait_tick = [&] {
    char tick;
    return ::read(ticks[0], &tick, 1) == 1;
  };
  ASSERT_TRUE(wait_tick());
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(wait_tick());
  auto period = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::uniform_int_distribution<long> pick(0, std::max<long>(1, period.count()));
  std::this_thread::sleep_for(std::chrono::microseconds(pick(random)));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ticks[0]);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver stopped by itself";
}

}  // namespace tavrin::testing
