#pragma once
// Steps clients until something holds. Between frames it waits on their
// inboxes while work handed to other threads (loopback HTTP, the backend's
// worker) is still out, so nothing sleeps a fixed time and a frame-only wait
// runs at full speed. Gives up after a generous real-time deadline.
#include <chrono>
#include <vector>

#include "platform/engine/Client.h"

namespace testsupport {

inline constexpr std::chrono::seconds kWorkDeadline{30};

template <class F>
bool StepUntil(const std::vector<engine::Client*>& clients, F done, float dt = 1.0f / 60.0f,
               std::chrono::steady_clock::duration deadline = kWorkDeadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    for (engine::Client* c : clients) c->Step(dt);
    if (done()) return true;
    // Work still out and nothing to run yet: wait for it to post back.
    while (std::chrono::steady_clock::now() < until) {
      engine::Client* out = nullptr;
      bool pending = false;
      for (engine::Client* c : clients) {
        pending = pending || c->inbox().size() > 0;
        if (!out && c->inbox().inFlight() > 0) out = c;
      }
      if (pending || !out) break;
      auto slice = clients.size() == 1 ? until - std::chrono::steady_clock::now()
                                       : std::chrono::steady_clock::duration(std::chrono::milliseconds(1));
      out->inbox().WaitForWork(slice);
    }
  }
  return true;
}

template <class F>
bool StepUntil(engine::Client& client, F done, float dt = 1.0f / 60.0f,
               std::chrono::steady_clock::duration deadline = kWorkDeadline) {
  return StepUntil(std::vector<engine::Client*>{&client}, std::move(done), dt, deadline);
}

}  // namespace testsupport
