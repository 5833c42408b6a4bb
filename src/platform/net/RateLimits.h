#pragma once
// Per-connection message rates: one token bucket per kind of message.
#include <algorithm>
#include <array>
#include <cstdint>

namespace net {

enum class MessageKind : uint8_t { Session, RoomOps, Props, Objects, Calls, Streams, Events };
constexpr size_t kMessageKindCount = 7;
const char* MessageKindName(MessageKind k);

struct Rate {
  double perSecond = 0;  // 0: no limit
  double burst = 0;
};

struct RateLimits {
  std::array<Rate, kMessageKindCount> rates = {{
      {20, 60},      // session: hello, ping, lobby, nickname
      {10, 30},      // room operations: create, join, leave, flags
      {60, 200},     // property writes
      {200, 2000},   // creations, removals and hand-overs
      {300, 1000},   // calls
      {2000, 6000},  // streams
      {300, 1000},   // events
  }};
  const Rate& of(MessageKind k) const { return rates[size_t(k)]; }
  Rate& of(MessageKind k) { return rates[size_t(k)]; }
  // No limit at all (tests that flood on purpose, benches).
  static RateLimits None() {
    RateLimits r;
    for (auto& x : r.rates) x = Rate{};
    return r;
  }
};

class TokenBucket {
 public:
  // True when a message may pass at `now` (seconds).
  bool Take(const Rate& rate, double now) {
    if (rate.perSecond <= 0) return true;
    if (!started_) {
      tokens_ = rate.burst;
      last_ = now;
      started_ = true;
    }
    tokens_ = std::min(rate.burst, tokens_ + std::max(0.0, now - last_) * rate.perSecond);
    last_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

 private:
  double tokens_ = 0, last_ = 0;
  bool started_ = false;
};

}  // namespace net
