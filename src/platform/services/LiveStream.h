#pragma once
// The live-stream viewer feed as the game sees it: one per phone. It connects
// by the host's account name or by a room id, tells whether it is connected
// or connecting and to which host or room, and raises joins, likes, comments
// and gifts on the main thread of its phone. Gifts come as streak objects that
// report their own growth and end. Pictures (avatars, gift pictures) are
// fetched by name and handed to a callback on the main thread.
//
// Every event passes through Deliver(), which keeps the open streaks, so a
// local feed (a file, a websocket tool) only has to parse and time its lines.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/engine/Event.h"
#include "platform/engine/Inbox.h"
#include "platform/engine/Sprite.h"
#include "platform/services/LiveFeedParser.h"

namespace engine {
class Client;
}

namespace services {

struct LiveUser {
  std::string uniqueId;
  std::string nickname;
  std::string profilePicture;  // a picture name; empty: none
};

struct LiveGiftType {
  int diamondCost = 0;
  std::string picture;
};

// One gift streak of one viewer: the amount grows while the viewer repeats
// the gift, then the streak finishes.
class LiveGift {
 public:
  std::string streakId;
  int amount = 0;
  bool finished = false;
  LiveUser sender;
  LiveGiftType gift;
  // (gift, change, new amount)
  engine::Event<LiveGift&, int, int> amountChanged;
  // (gift, final amount)
  engine::Event<LiveGift&, int> streakFinished;
};
using LiveGiftPtr = std::shared_ptr<LiveGift>;

// A host name or room id as the streamer typed it or a feed names it: 1 to 64 bytes of UTF-8.
bool CheckLiveTarget(const std::string& s, const char* what, std::string& error);

class LiveStream {
 public:
  using OnError = std::function<void(const std::string& error)>;
  using OnPicture = std::function<void(engine::SpritePtr sprite)>;

  // Streaks open at once; a feed that opens more gets its new ones refused.
  static constexpr size_t kMaxOpenStreaks = 1000;

  virtual ~LiveStream() = default;

  virtual bool connected() const { return connected_; }
  virtual bool connecting() const { return connecting_; }
  const std::string& hostName() const { return hostName_; }
  const std::string& roomId() const { return roomId_; }

  virtual void ConnectToHost(const std::string& hostName, OnError onError) = 0;
  virtual void ConnectToRoom(const std::string& roomId, OnError onError) = 0;
  // Asynchronous; also calls off an attempt under way.
  virtual void Disconnect() = 0;
  // The picture of that name as a sprite, on the main thread; null when there is none.
  virtual void RequestPicture(const std::string& name, OnPicture onPicture) = 0;
  // Runs `action` on the phone's main thread at its next frame.
  void Dispatch(engine::Inbox::Action action);

  engine::Event<> onConnected;
  engine::Event<> onDisconnected;
  engine::Event<const LiveUser&> onJoin;
  engine::Event<const LiveUser&, int64_t> onLike;
  engine::Event<const LiveUser&, const std::string&> onComment;
  engine::Event<LiveGiftPtr> onGift;

  // Main thread: raises the event a checked line stands for. Streak lines
  // that do not fit their streak (another sender or cost, a smaller amount,
  // an end of a streak nobody opened) are dropped with a logged error.
  void Deliver(const LiveFeedEvent& e);
  size_t openStreaks() const { return streaks_.size(); }

 protected:
  explicit LiveStream(engine::Client& phone);
  // State changes a feed reports; each raises its notification.
  void SetConnected(std::string hostName, std::string roomId);
  void SetConnecting(std::string hostName, std::string roomId);
  void SetDisconnected();
  // False, with the reason handed to onError at the next frame, while connected or
  // connecting or for a name that fails its check.
  bool MayConnect(const std::string& host, const std::string& room, const OnError& onError);
  engine::Client& phone() const { return *phone_; }
  // Dispatch, dropped when the feed is gone by then.
  template <class F>
  void Later(F&& f) {
    Dispatch([life = std::weak_ptr<int>(life_), f = std::forward<F>(f)]() mutable {
      if (life.lock()) f();
    });
  }
  std::shared_ptr<engine::Inbox> inbox_;
  // Alive while the feed is: work handed back to the phone checks it first.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);

 private:
  engine::Client* phone_;
  bool connected_ = false, connecting_ = false;
  std::string hostName_, roomId_;
  std::map<std::string, LiveGiftPtr> streaks_;
  bool streakBoundLogged_ = false;
};

}  // namespace services
