#pragma once
// A viewer feed played from a file of timed lines (see LiveFeedParser), on
// the scene clock of its phone: a line at time t is raised t seconds after
// the connection opened. Pictures are PNG files of the feed's folder. A
// first line {"type": "stream", "host": ..., "room": ...} names the
// broadcast; without one any host or room is accepted. Lines that fail their
// checks are dropped when the file is read, each with a logged error.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/services/LiveStream.h"

namespace services {

class FileLiveFeed : public LiveStream {
 public:
  // Caps of a picture, the same as for stored textures.
  static constexpr size_t kMaxPictureBytes = 4 * 1024 * 1024;
  static constexpr int kMaxPictureSide = 2048;

  // Reads the file at once; a file that cannot be read is a logged error and an empty feed.
  FileLiveFeed(engine::Client& phone, const std::string& path);
  // The same from text; pictures come from `folder` (empty: none).
  FileLiveFeed(engine::Client& phone, const std::string& text, const std::string& folder, const std::string& name);
  ~FileLiveFeed() override;

  void ConnectToHost(const std::string& hostName, OnError onError) override;
  void ConnectToRoom(const std::string& roomId, OnError onError) override;
  void Disconnect() override;
  void RequestPicture(const std::string& name, OnPicture onPicture) override;

  // Seconds between a connect and its answer.
  float connectDelay = 0.5f;
  const std::string& feedHost() const { return host_; }
  const std::string& feedRoom() const { return room_; }
  size_t lineCount() const { return events_.size(); }
  size_t refusedLines() const { return refused_; }

 private:
  void Load(const std::string& text, const std::string& name);
  void Connect(std::string host, std::string room, OnError onError);
  void Frame();

  std::string folder_;
  std::string host_, room_;
  std::vector<LiveFeedEvent> events_;
  size_t refused_ = 0;
  size_t next_ = 0;
  double elapsed_ = 0, lastTime_ = -1;
  double connectAt_ = -1, playStart_ = 0;
  OnError pendingError_;
  std::string wantHost_, wantRoom_;
  std::unordered_map<std::string, engine::SpritePtr> pictures_;
  engine::Subscription frame_;
};

}  // namespace services
