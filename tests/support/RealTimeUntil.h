#pragma once
// Steps a runtime's phones on the wall clock (frames of 1/60 s with a short
// sleep) until something holds, for phones that talk to a roomserver process.
#include <chrono>
#include <functional>
#include <thread>

#include "platform/engine/Client.h"

namespace testsupport {

inline bool RealTimeUntil(engine::Runtime& runtime, const std::function<bool()>& done, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    runtime.Step(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace testsupport
