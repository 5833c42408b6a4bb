#pragma once
// The shared room clock as this side sees it: the link's own clock where it
// can read the service's (hub, offline), else the local clock plus an offset
// learned from the fastest recent ping exchange.
namespace net {

class Link;

class ClockSync {
 public:
  // A new connection: nothing learned yet, ping at once.
  void Reset();
  // The service's clock as the welcome carried it.
  void OnWelcome(double serverTime, double localNow);
  void OnPong(double clientTime, double serverTime, double localNow);
  // True when a ping is due now (at most one a second).
  bool PingDue(double localNow);
  // Never runs backwards for the game, whatever the estimate does.
  double ServerTime(const Link* link) const;
  int pingMs() const { return pingMs_; }

 private:
  double nextPing_ = 0;
  int pingMs_ = 0;
  double offset_ = 0, bestRtt_ = 1e9;
  bool haveOffset_ = false;
  mutable double last_ = 0;
};

}  // namespace net
