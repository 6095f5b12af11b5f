// Carries out command calls off the thread that receives them. Serial commands run one
// after another, in arrival order, on one command thread (so a long shell run never
// freezes the window and its output keeps streaming); the chat store's commands do the
// same on a thread of their own, so a save of a large store never holds up a shell run;
// asynchronous commands run on their own worker threads; immediate ones (interrupting
// the shell) start at once beside the queues. Every accepted call is answered exactly
// once through its reply function, on the thread that ran it. invoke() may be called
// from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/command_table.h"

namespace tavrin {

// The JSON text of the result, or the error text.
using CommandReply = Result<std::string, std::string>;
using ReplyFn = std::function<void(CommandReply)>;

class CommandRunner {
 public:
  CommandRunner(const CommandTable& table, App app);
  ~CommandRunner();  // finishes queued work, then joins every thread
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // False (and `reply` untouched) when `name` is no command.
  bool invoke(const std::string& name, OJson args, ReplyFn reply);
  // Waits until every accepted call has been answered.
  void drain();

 private:
  struct Job {
    const CommandSpec* spec;
    OJson args;
    ReplyFn reply;
  };
  struct SerialLane {
    std::deque<Job> queue;
    std::condition_variable cv;
    std::thread thread;
  };
  void serial_loop(SerialLane& lane);
  void run_job(Job& job);
  void start_detached(Job job);

  const CommandTable& table_;
  App app_;
  std::mutex mu_;
  std::condition_variable idle_cv_;
  SerialLane lanes_[2];  // Lane::Serial, Lane::Store
  std::size_t outstanding_ = 0;
  std::size_t workers_ = 0;
  bool stopping_ = false;
};

}  // namespace tavrin
