#include "platform/net/ClockSync.h"

#include <algorithm>

#include "platform/net/Link.h"

namespace net {

void ClockSync::Reset() {
  haveOffset_ = false;
  bestRtt_ = 1e9;
  nextPing_ = 0;
}

void ClockSync::OnWelcome(double serverTime, double localNow) {
  offset_ = serverTime - localNow;
  haveOffset_ = true;
}

void ClockSync::OnPong(double clientTime, double serverTime, double localNow) {
  double rtt = std::max(0.0, localNow - clientTime);
  // A forged or stale pong may claim any time: the figure stays within an int.
  pingMs_ = int(std::min(rtt * 1000 + 0.5, 1e9));
  bestRtt_ *= 1.05;  // old samples age out
  if (rtt <= bestRtt_) {
    bestRtt_ = rtt;
    offset_ = serverTime + rtt / 2 - localNow;
    haveOffset_ = true;
  }
}

bool ClockSync::PingDue(double localNow) {
  if (localNow < nextPing_) return false;
  nextPing_ = localNow + 1.0;
  return true;
}

double ClockSync::ServerTime(const Link* link) const {
  double t = last_;
  double shared = 0;
  if (link && link->SharedClock(shared))
    t = shared;
  else if (link && haveOffset_)
    t = link->LocalClock() + offset_;
  if (t < last_) t = last_;
  last_ = t;
  return t;
}

}  // namespace net
