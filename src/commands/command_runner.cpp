#include "commands/command_runner.h"

namespace tavrin {

CommandRunner::CommandRunner(const CommandTable& table, App app)
    : table_(table), app_(app), serial_([this] { serial_loop(); }) {}

CommandRunner::~CommandRunner() {
  drain();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  serial_.join();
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
    if (spec->lane == Lane::Serial) {
      queue_.push_back(std::move(job));
      cv_.notify_one();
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

void CommandRunner::serial_loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    run_job(job);
  }
}

void CommandRunner::drain() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [this] { return outstanding_ == 0; });
}

}  // namespace tavrin
