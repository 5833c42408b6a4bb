/*
 * Plays a viewer feed received over a websocket from a tool on the same machine. Connect sends the
 * wanted host or room; Receive treats messages as the answer to that until one says "connected",
 * and as feed lines for Deliver afterwards. The socket's callbacks hand their work to the phone's
 * thread through Later. Each attempt has a number, and work carrying an old number is ignored, so
 * raising attempt_ is how a connection is abandoned. Pictures come over HTTP from the same port.
 */
#include "platform/services/SocketLiveFeed.h"

#include <atomic>

#include "platform/backend/Utf8.h"
#include "platform/engine/Client.h"
#include "platform/engine/Json.h"
#include "platform/engine/Log.h"
#include "platform/web/WebRequest.h"
#include "platform/web/WebSocket.h"

namespace services {

SocketLiveFeed::SocketLiveFeed(engine::Client& phone, uint16_t port) : LiveStream(phone), port_(port) {}

SocketLiveFeed::~SocketLiveFeed() = default;

void SocketLiveFeed::ConnectToHost(const std::string& hostName, OnError onError) { Connect(hostName, "", std::move(onError)); }

void SocketLiveFeed::ConnectToRoom(const std::string& roomId, OnError onError) { Connect("", roomId, std::move(onError)); }

void SocketLiveFeed::Connect(std::string host, std::string room, OnError onError) {
  if (!MayConnect(host, room, onError)) return;
  SetConnecting(host, room);
  pendingError_ = std::move(onError);
  answered_ = false;
  // The callbacks below keep this number; Disconnect, Ended and a refusal raise attempt_ and so
  // make them stale.
  uint64_t attempt = ++attempt_;
  web::WebSocket::Options o;
  o.connectTimeout = 10;
  o.maxMessageBytes = LiveFeedParser::kMaxLineBytes;
  ws_ = std::make_unique<web::WebSocket>(o);
  // The name goes in the first message, never in the address.
  engine::Json request = {{"type", "connect"}};
  if (room.empty()) request["host"] = host;
  else request["room"] = room;
  std::string first = request.dump();
  engine::Task<> task = ws_->Connect("ws://127.0.0.1:" + std::to_string(port_) + "/live");
  task.onDone([this, task, attempt, first, life = std::weak_ptr<int>(life_)] {
    // The life check must come first: once the feed is gone, attempt_ and ws_ may not be read.
    if (!life.lock() || attempt != attempt_ || !ws_) return;
    if (task.failed()) return Ended(task.error().message);
    auto queued = queued_;
    // The handlers are set before the request is sent, so they are in place when the tool answers.
    ws_->StartReceiving(
        [this, attempt, queued, life](std::string message) {
          // The socket's thread: hand the line to the phone, bounded.
          if (queued->fetch_add(1) >= kMaxQueuedLines) {
            queued->fetch_sub(1);
            Later([this] {
              if (!overflowLogged_) engine::LogError("Live stream: the feed runs ahead of the phone; lines are dropped");
              overflowLogged_ = true;
              ++refused_;
            });
            return;
          }
          Later([this, attempt, queued, message = std::move(message)] {
            // The slot is freed before the attempt check, so lines of an abandoned connection give
            // theirs back too.
            queued->fetch_sub(1);
            if (attempt == attempt_) Receive(message);
          });
        },
        [this, attempt](std::string error) {
          Later([this, attempt, error] {
            if (attempt == attempt_) Ended(error.empty() ? "the viewers tool closed the feed" : error);
          });
        });
    ws_->Send(first);
  });
}

void SocketLiveFeed::Receive(const std::string& message) {
  if (!answered_) {
    engine::Json j = engine::Json::parse(message, nullptr, false);
    // Anything but an object with a text "type" gives an empty type, which is dropped below while
    // the feed goes on waiting for an answer.
    std::string type = j.is_object() && j.contains("type") && j["type"].is_string() ? j["type"].get<std::string>() : "";
    if (type == "error") {
      std::string why = j.contains("message") && j["message"].is_string() ? j["message"].get<std::string>() : "";
      if (!backend::IsUtf8(why) || why.size() > 256) why = "refused";
      // The callback is moved out and run last, after the state is reset, so it may start a new
      // connect without MayConnect refusing it.
      OnError onError = std::move(pendingError_);
      ++attempt_;
      ws_.reset();
      SetDisconnected();
      if (onError) onError(why);
      return;
    }
    if (type != "connected") {
      engine::LogError("Live stream: the viewers tool answered the connect with something else; dropped");
      return;
    }
    std::string host = j.contains("host") && j["host"].is_string() ? j["host"].get<std::string>() : "";
    std::string room = j.contains("room") && j["room"].is_string() ? j["room"].get<std::string>() : "";
    std::string error;
    // The tool may leave a name out. If either given name fails its check both are discarded, and
    // the connection still stands under the names that were asked for.
    if ((!host.empty() && !CheckLiveTarget(host, "host name", error)) || (!room.empty() && !CheckLiveTarget(room, "room id", error))) {
      engine::LogError("Live stream: the viewers tool's answer: {0}", error);
      host.clear();
      room.clear();
    }
    answered_ = true;
    pendingError_ = nullptr;
    SetConnected(host.empty() ? hostName() : host, room.empty() ? roomId() : room);
    return;
  }
  LiveFeedEvent e;
  std::string error;
  if (!LiveFeedParser::Parse(message, e, error)) {
    engine::LogError("Live stream: a line from the viewers tool: {0}; dropped", error);
    ++refused_;
    return;
  }
  Deliver(e);
}

void SocketLiveFeed::Ended(const std::string& error) {
  // Read before SetDisconnected clears the state. An end before the answer goes to onError; a
  // later one is only logged.
  bool wasConnecting = connecting() && !answered_;
  OnError onError = std::move(pendingError_);
  ++attempt_;
  ws_.reset();
  if (connected() || connecting()) SetDisconnected();
  if (wasConnecting && onError) onError(error);
  else if (!error.empty()) engine::LogMessage("Live stream: {0}", error);
}

void SocketLiveFeed::Disconnect() {
  // Calls off an attempt under way too: nothing it sends later is raised.
  ++attempt_;
  pendingError_ = nullptr;
  if (ws_) ws_->Close();
  // The queued action owns the socket from here, so it outlives this call. Until that action runs
  // the old state still holds, and MayConnect refuses a new connect.
  auto closing = std::shared_ptr<web::WebSocket>(std::move(ws_));
  Later([this, closing] {
    if (connected() || connecting()) SetDisconnected();
  });
}

// Answers from pictures_ when the name was fetched before, also then at a later frame and not
// within this call.
void SocketLiveFeed::RequestPicture(const std::string& name, OnPicture onPicture) {
  if (auto it = pictures_.find(name); it != pictures_.end()) {
    Later([onPicture = std::move(onPicture), sprite = it->second] {
      if (onPicture) onPicture(sprite);
    });
    return;
  }
  // Checked before the name is put into the address.
  if (!LiveFeedParser::IsPictureName(name)) {
    engine::LogError("Live stream: no picture '{0}' in the feed", name);
    Later([onPicture = std::move(onPicture)] {
      if (onPicture) onPicture(nullptr);
    });
    return;
  }
  auto req = web::WebRequest::GetTexture("http://127.0.0.1:" + std::to_string(port_) + "/pictures/" + name);
  req->maxResponseBytes = kMaxPictureBytes;
  req->maxTextureSide = kMaxPictureSide;
  req->maxTexturePixels = int64_t(kMaxPictureSide) * kMaxPictureSide;
  req->timeout = 10;
  // requests_ keeps the request alive while it runs; the callback holds it weakly, so the request
  // does not own itself.
  requests_.push_back(req);
  req->SendWebRequest();
  std::weak_ptr<web::WebRequest> weak = req;
  req->task().onDone([this, weak, name, onPicture = std::move(onPicture), life = std::weak_ptr<int>(life_)] {
    auto r = weak.lock();
    if (!life.lock() || !r) return;
    // The local `r` still holds the request after it leaves the list, so its result can be read
    // below.
    std::erase(requests_, r);
    engine::SpritePtr sprite;
    if (r->result() == web::Result::Success && r->texture()) {
      r->texture()->name = name;
      sprite = engine::Sprite::FromTexture(r->texture());
    } else {
      engine::LogError("Live stream: the picture '{0}' could not be fetched: {1}", name, r->error());
    }
    // A failed fetch stores null too, so later requests for that name get null without another
    // fetch. Requests made before the first one finishes each fetch on their own.
    pictures_[name] = sprite;
    if (onPicture) onPicture(sprite);
  });
}

}  // namespace services
