// The total time-outs of the model exchanges: 180 s for the local model server, 120 s for
// the cloud service, 60 s for the command planner. Read at every request; tests shorten
// them with set_model_timeouts() so that no test waits minutes. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>

namespace tavrin {

struct ModelTimeouts {
  std::chrono::milliseconds local_server{180'000};
  std::chrono::milliseconds cloud{120'000};
  std::chrono::milliseconds planner{60'000};
};

namespace detail {
inline std::atomic<long long> local_server_ms{180'000};
inline std::atomic<long long> cloud_ms{120'000};
inline std::atomic<long long> planner_ms{60'000};
}  // namespace detail

inline ModelTimeouts model_timeouts() {
  return ModelTimeouts{std::chrono::milliseconds(detail::local_server_ms.load()),
                       std::chrono::milliseconds(detail::cloud_ms.load()),
                       std::chrono::milliseconds(detail::planner_ms.load())};
}

inline void set_model_timeouts(const ModelTimeouts& t) {
  detail::local_server_ms = t.local_server.count();
  detail::cloud_ms = t.cloud.count();
  detail::planner_ms = t.planner.count();
}

}  // namespace tavrin
