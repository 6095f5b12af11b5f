// The wall clock of the storage modules, injectable so that tests can set the time that
// chat ids, chat times and log stamps are made from. Times on disk are whole seconds since
// the Unix epoch with the fraction dropped; a clock that reads earlier than the epoch
// gives 0. Pure values; a clock function must be safe to call from the command thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tavrin {

using UnixClock = std::function<std::chrono::system_clock::time_point()>;

inline UnixClock system_unix_clock() {
  return [] { return std::chrono::system_clock::now(); };
}

// Whole seconds since the epoch, 0 before it.
inline std::uint64_t unix_seconds(std::chrono::system_clock::time_point t) {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

inline std::uint64_t unix_seconds_now(const UnixClock& clock) { return unix_seconds(clock()); }

}  // namespace tavrin
