#pragma once
// Offline mode: a private room logic inside the client, behind the same codec.
// Answers are read on the next dispatch, as they would be online.
#include <functional>
#include <memory>

#include "platform/net/Link.h"
#include "platform/net/RoomServer.h"

namespace net {

class OfflineLink final : public Link {
 public:
  OfflineLink(std::function<double()> clock, engine::Log* log);
  ~OfflineLink() override;

  void Send(const Bytes& bytes, bool reliable) override;
  void Poll(std::vector<LinkEvent>& out) override;
  void Close() override;
  bool SharedClock(double& t) const override {
    t = clock_();
    return true;
  }
  double LocalClock() const override { return clock_(); }

 private:
  struct Host : ServerHost {
    OfflineLink* link;
    void Send(PeerId, const Bytes& bytes, bool) override;
    void Close(PeerId) override;
  };
  std::function<double()> clock_;
  Host host_;
  std::unique_ptr<RoomServer> server_;
  std::vector<LinkEvent> inbox_;
  bool closed_ = false;
  bool serverClosed_ = false;
};

}  // namespace net
