#pragma once
// A viewer feed from a "citygame viewers" on this machine: a websocket to
// 127.0.0.1, a connect request naming the host or the room in a message, then
// one feed line (see LiveFeedParser) per message, each checked where it
// arrives. The socket's thread only queues the lines to the phone; they are
// raised at the phone's next frame. Pictures come over HTTP from the same
// port, within the caps of stored textures.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/services/LiveStream.h"

namespace web {
class WebSocket;
class WebRequest;
}  // namespace web

namespace services {

class SocketLiveFeed : public LiveStream {
 public:
  static constexpr size_t kMaxPictureBytes = 4 * 1024 * 1024;
  static constexpr int kMaxPictureSide = 2048;
  // Lines queued from the socket and not raised yet; past it new ones are dropped (logged once).
  static constexpr size_t kMaxQueuedLines = 10000;

  SocketLiveFeed(engine::Client& phone, uint16_t port);
  ~SocketLiveFeed() override;

  void ConnectToHost(const std::string& hostName, OnError onError) override;
  void ConnectToRoom(const std::string& roomId, OnError onError) override;
  void Disconnect() override;
  void RequestPicture(const std::string& name, OnPicture onPicture) override;

  uint16_t port() const { return port_; }
  // Lines refused at the door so far.
  size_t refusedLines() const { return refused_; }

  // Main thread: one message from the tool (the connect answer or a feed line).
  void Receive(const std::string& message);

 private:
  void Connect(std::string host, std::string room, OnError onError);
  void Ended(const std::string& error);

  uint16_t port_;
  std::unique_ptr<web::WebSocket> ws_;
  uint64_t attempt_ = 0;
  OnError pendingError_;
  bool answered_ = false;
  size_t refused_ = 0;
  std::shared_ptr<std::atomic<size_t>> queued_ = std::make_shared<std::atomic<size_t>>(0);
  bool overflowLogged_ = false;
  std::unordered_map<std::string, engine::SpritePtr> pictures_;
  std::vector<std::shared_ptr<web::WebRequest>> requests_;
};

}  // namespace services
