/*
 * Keeps the connection state and the open gift streaks of a feed, and raises its events. A
 * concrete feed asks MayConnect, reports progress through SetConnecting, SetConnected and
 * SetDisconnected, and passes its checked lines to Deliver. Deliver matches gift lines to streaks
 * by id, so the lines of a streak must arrive in order. State is updated before the matching event
 * is raised, so handlers see the new values.
 */
#include "platform/services/LiveStream.h"

#include "platform/backend/Utf8.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"

namespace services {

using Kind = LiveFeedEvent::Kind;

LiveStream::LiveStream(engine::Client& phone) : inbox_(phone.inboxPtr()), phone_(&phone) {}

void LiveStream::Dispatch(engine::Inbox::Action action) { inbox_->Enqueue(std::move(action)); }

// The limit counts bytes, not characters. `error` is written only on failure, which MayConnect
// relies on when it tests for an empty error.
bool CheckLiveTarget(const std::string& s, const char* what, std::string& error) {
  if (s.empty() || s.size() > LiveFeedParser::kMaxIdBytes || !backend::IsUtf8(s)) {
    error = std::string("the ") + what + " must have 1 to " + std::to_string(LiveFeedParser::kMaxIdBytes) +
            " bytes of UTF-8";
    return false;
  }
  return true;
}

// A non-empty room takes precedence and the host is then not checked. The refusal goes through
// Later, so onError does not run inside the caller's connect call.
bool LiveStream::MayConnect(const std::string& host, const std::string& room, const OnError& onError) {
  std::string error;
  if (connected() || connecting()) error = "already connected or connecting";
  else if (room.empty()) CheckLiveTarget(host, "host name", error);
  else CheckLiveTarget(room, "room id", error);
  if (error.empty()) return true;
  Later([onError, error] {
    if (onError) onError(error);
  });
  return false;
}

void LiveStream::SetConnected(std::string hostName, std::string roomId) {
  connected_ = true;
  connecting_ = false;
  hostName_ = std::move(hostName);
  roomId_ = std::move(roomId);
  engine::LogMessage("Live stream: connected to host '{0}', room {1}", hostName_, roomId_);
  onConnected.Invoke();
}

void LiveStream::SetConnecting(std::string hostName, std::string roomId) {
  connected_ = false;
  connecting_ = true;
  hostName_ = std::move(hostName);
  roomId_ = std::move(roomId);
}

// onDisconnected is raised even if nothing was open, so a caller that wants one notification per
// connection must check the state first. Cleared streaks do not raise streakFinished.
void LiveStream::SetDisconnected() {
  bool was = connected_ || connecting_;
  connected_ = connecting_ = false;
  // Open streaks end with the connection: their objects are no longer told anything.
  streaks_.clear();
  if (was) engine::LogMessage("Live stream: disconnected");
  onDisconnected.Invoke();
}

void LiveStream::Deliver(const LiveFeedEvent& e) {
  LiveUser user{e.user, e.nickname, e.avatar};
  switch (e.kind) {
    case Kind::Join: onJoin.Invoke(user); return;
    case Kind::Like: onLike.Invoke(user, e.count); return;
    case Kind::Comment: onComment.Invoke(user, e.text); return;
    case Kind::Disconnect: SetDisconnected(); return;
    case Kind::Gift: {
      auto it = streaks_.find(e.streak);
      if (it == streaks_.end()) {
        // The bound applies to new streaks; those already open keep growing and ending. The error
        // is logged once, as the flag is not cleared again.
        if (streaks_.size() >= kMaxOpenStreaks) {
          if (!streakBoundLogged_) engine::LogError("Live stream: {0} streaks are open; new gifts are dropped", streaks_.size());
          streakBoundLogged_ = true;
          return;
        }
        auto gift = std::make_shared<LiveGift>();
        gift->streakId = e.streak;
        gift->amount = e.amount;
        gift->sender = user;
        gift->gift = LiveGiftType{e.cost, e.picture};
        // Stored before onGift is raised, so the streak is already open while handlers run. The
        // first amount arrives with the gift itself, without amountChanged.
        streaks_.emplace(e.streak, gift);
        onGift.Invoke(gift);
        return;
      }
      // This copy keeps the gift alive if a handler disconnects and clears streaks_.
      LiveGiftPtr gift = it->second;
      if (gift->sender.uniqueId != e.user || gift->gift.diamondCost != e.cost) {
        engine::LogError("Live stream: a gift line of streak '{0}' names another sender or cost; dropped", e.streak);
        return;
      }
      if (e.amount < gift->amount) {
        engine::LogError("Live stream: streak '{0}' went down from {1} to {2}; dropped", e.streak, gift->amount, e.amount);
        return;
      }
      // Going from 3 to 5 reports a change of 2; a repeated 5 is accepted and reports 0.
      int change = e.amount - gift->amount;
      gift->amount = e.amount;
      gift->amountChanged.Invoke(*gift, change, gift->amount);
      return;
    }
    case Kind::StreakEnd: {
      auto it = streaks_.find(e.streak);
      if (it == streaks_.end()) {
        engine::LogError("Live stream: the end of streak '{0}', which is not open; dropped", e.streak);
        return;
      }
      LiveGiftPtr gift = it->second;
      // For a streak at 5, an end at 3 is logged and finishes at 5, an end at 0 finishes at 5, and
      // an end at 8 finishes at 8. That last growth is told by streakFinished alone, without
      // amountChanged.
      if (e.amount != 0 && e.amount < gift->amount) {
        engine::LogError("Live stream: streak '{0}' ends at {1}, below its {2}; ended at {2}", e.streak, e.amount,
                         gift->amount);
      } else if (e.amount > gift->amount) {
        gift->amount = e.amount;
      }
      // Erased before the event, so the id is free for a new streak when handlers run; the local
      // pointer still holds the gift.
      streaks_.erase(it);
      gift->finished = true;
      gift->streakFinished.Invoke(*gift, gift->amount);
      return;
    }
  }
}

}  // namespace services
