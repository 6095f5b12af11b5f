#include "agent/terminal/run_waiter.h"

#include <algorithm>

namespace tavrin {
namespace {

// Finds `needle` in `hay` from `from`, and moves `from` to where the next search must
// begin so that a marker split across two chunks is still found.
std::optional<std::size_t> scan(const std::string& hay, std::string_view needle, std::size_t& from) {
  auto at = hay.find(needle, from);
  if (at != std::string::npos) return at;
  from = hay.size() >= needle.size() ? hay.size() - needle.size() + 1 : 0;
  return std::nullopt;
}

}  // namespace

RunWaiter::RunWaiter(std::size_t buffer_limit) : limit_(std::max<std::size_t>(buffer_limit, 4096)) {}

void RunWaiter::begin(std::string start_marker, std::string end_marker, std::string other_marker) {
  std::lock_guard lk(mu_);
  for (const auto* m : {&start_marker, &end_marker, &other_marker}) view_.add_marker(*m);
  start_marker_ = std::move(start_marker);
  end_marker_ = std::move(end_marker);
  buf_.clear();
  start_scan_ = end_scan_ = 0;
  end_at_.reset();
  started_ = done_ = trimmed_ = false;
  interrupt_deadline_.reset();
  last_output_ = Clock::now();
  active_ = true;
}

void RunWaiter::push_chunk(std::string_view text, const ShowFn& show) {
  bool started_now = false, finished = false;
  {
    std::lock_guard lk(mu_);
    shown_.clear();
    if (!muted_) view_.feed(text, shown_);
    if (active_ && !done_) {
      last_output_ = Clock::now();
      buf_.append(text);
      if (!started_ && !start_marker_.empty()) started_ = started_now = scan(buf_, start_marker_, start_scan_).has_value();
      if (!end_at_) {
        if (auto at = scan(buf_, end_marker_, end_scan_)) end_at_ = *at;
      }
      finished = end_at_ && buf_.find('\n', *end_at_ + end_marker_.size()) != std::string::npos;
      // The chunk that ends the run is held to the bound too: trimming keeps the end marker.
      if (buf_.size() > limit_) trim_front();
    }
  }
  // The view gets the chunk before a run waiting for it answers.
  if (show && !shown_.empty()) show(shown_);
  if (finished) {
    std::lock_guard lk(mu_);
    done_ = true;
  }
  // The run waits for its end only; a Ctrl-C that waits for the start hears of it apart.
  if (finished) cv_.notify_all();
  if (started_now || finished) started_cv_.notify_all();
}

void RunWaiter::unmute() {
  std::lock_guard lk(mu_);
  muted_ = false;
}

// Drops the oldest bytes, keeping about half the limit, cut at a line start when one is
// near and never inside a character.
void RunWaiter::trim_front() {
  std::size_t cut = buf_.size() - limit_ / 2;
  if (end_at_) cut = std::min(cut, *end_at_);
  auto nl = buf_.find('\n', cut);
  if (nl != std::string::npos && nl - cut < limit_ / 8) cut = nl + 1;
  while (cut < buf_.size() && (static_cast<unsigned char>(buf_[cut]) & 0xC0) == 0x80) ++cut;
  if (cut == 0) return;
  buf_.erase(0, cut);
  trimmed_ = true;
  start_scan_ = start_scan_ > cut ? start_scan_ - cut : 0;
  end_scan_ = end_scan_ > cut ? end_scan_ - cut : 0;
  if (end_at_) end_at_ = *end_at_ - cut;
}

void RunWaiter::mark_interrupted(std::chrono::milliseconds grace) {
  {
    std::lock_guard lk(mu_);
    if (!active_ || interrupt_deadline_) return;
    interrupt_deadline_ = Clock::now() + grace;
  }
  cv_.notify_all();
}

void RunWaiter::wait_started(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  started_cv_.wait_for(lk, limit, [&] { return !active_ || started_ || done_ || ended_; });
}

void RunWaiter::mark_ended() {
  {
    std::lock_guard lk(mu_);
    ended_ = true;
  }
  cv_.notify_all();
  started_cv_.notify_all();
}

WaitResult RunWaiter::wait(std::chrono::milliseconds total, std::chrono::milliseconds stall) {
  using namespace std::chrono;
  const auto begun = Clock::now();
  std::unique_lock lk(mu_);
  WaitOutcome outcome;
  for (;;) {
    auto now = Clock::now();
    if (done_) { outcome = WaitOutcome::Done; break; }
    if (ended_) { outcome = WaitOutcome::Ended; break; }
    if (now - begun >= total) { outcome = WaitOutcome::TimedOut; break; }
    if (interrupt_deadline_ && now >= *interrupt_deadline_) { outcome = WaitOutcome::Interrupted; break; }
    if (started_ && now - last_output_ >= stall) { outcome = WaitOutcome::Stalled; break; }
    auto until = std::min(begun + total, now + milliseconds(200));
    if (started_) until = std::min(until, last_output_ + stall);
    if (interrupt_deadline_) until = std::min(until, *interrupt_deadline_);
    cv_.wait_until(lk, until);
  }
  active_ = false;
  WaitResult r{outcome, std::move(buf_), trimmed_};
  buf_.clear();
  return r;
}

std::size_t RunWaiter::buffered_bytes() const {
  std::lock_guard lk(mu_);
  return buf_.size();
}

}  // namespace tavrin
