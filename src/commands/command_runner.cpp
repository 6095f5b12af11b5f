/*
 * Queues command calls on two serial lanes or gives them a thread of their own, then answers each
 * through its reply function. One mutex guards the queues, the counters and the stop flag. A call
 * counts as outstanding from invoke() until its reply function has returned, which is what drain()
 * waits for.
 */
#include "commands/command_runner.h"

namespace tavrin {

CommandRunner::CommandRunner(const CommandTable& table, App app) : table_(table), app_(app) {
  for (auto& lane : lanes_) lane.thread = std::thread([this, &lane] { serial_loop(lane); });
}

CommandRunner::~CommandRunner() {
  drain();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  for (auto& lane : lanes_) {
    lane.cv.notify_all();
    lane.thread.join();
  }
  // A detached thread still takes the mutex after its call was counted as answered, so the members
  // must outlast the worker count too.
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return workers_ == 0; });
}

bool CommandRunner::invoke(const std::string& name, OJson args, ReplyFn reply) {
  const CommandSpec* spec = table_.find(name);
  if (!spec) return false;
  Job job{spec, std::move(args), std::move(reply)};
  {
    std::lock_guard lock(mu_);
    ++outstanding_;
    if (spec->lane == Lane::Serial || spec->lane == Lane::Store) {
      SerialLane& lane = lanes_[spec->lane == Lane::Serial ? 0 : 1];
      lane.queue.push_back(std::move(job));
      lane.cv.notify_one();
      return true;
    }
  }
  start_detached(std::move(job));
  return true;
}

void CommandRunner::run_job(Job& job) {
  CommandOutcome out = run_command(*job.spec, app_, job.args);
  CommandReply reply = out.ok() ? CommandReply(dump_compact(out.value())) : CommandReply(Err{std::move(out).error()});
  job.reply(std::move(reply));
  std::lock_guard lock(mu_);
  --outstanding_;
  idle_cv_.notify_all();
}

void CommandRunner::start_detached(Job job) {
  {
    std::lock_guard lock(mu_);
    ++workers_;
  }
  std::thread([this, job = std::move(job)]() mutable {
    run_job(job);
    std::lock_guard lock(mu_);
    --workers_;
    idle_cv_.notify_all();
  }).detach();
}

void CommandRunner::serial_loop(SerialLane& lane) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      lane.cv.wait(lock, [&] { return stopping_ || !lane.queue.empty(); });
      // An empty queue here means stopping, so jobs still queued are run before the thread ends.
      if (lane.queue.empty()) return;
      job = std::move(lane.queue.front());
      lane.queue.pop_front();
    }
    run_job(job);
  }
}

// Must not be called from a command body or reply function: that call is itself still outstanding,
// so the wait would never end.
void CommandRunner::drain() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return outstanding_ == 0; });
}

}  // namespace tavrin
