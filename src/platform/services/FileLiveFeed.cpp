/*
 * Plays a live stream from a text of one JSON object per line. Load turns the text into events
 * sorted by time; connecting only notes the target and a due time, and the per-frame hook later
 * accepts or refuses it and then delivers events as they fall due. Pictures are read from the
 * feed's folder on request and cached by name.
 */
#include "platform/services/FileLiveFeed.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/backend/Utf8.h"
#include "platform/engine/Client.h"
#include "platform/engine/Json.h"
#include "platform/engine/Log.h"
#include "platform/engine/Texture2D.h"

namespace services {

namespace {

// "a/feed.txt" gives "a", and a bare "feed.txt" gives ".".
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// An unreadable file and an empty one both return an empty string; only ok tells them apart.
std::string ReadAll(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = bool(in);
  std::ostringstream s;
  if (ok) s << in.rdbuf();
  return s.str();
}

}  // namespace

FileLiveFeed::FileLiveFeed(engine::Client& phone, const std::string& path) : LiveStream(phone), folder_(FolderOf(path)) {
  bool ok = false;
  std::string text = ReadAll(path, ok);
  if (!ok) engine::LogError("Live stream: cannot read the feed file '{0}'", path);
  Load(text, path);
  frame_ = phone.AddFrameHook([this] { Frame(); });
}

FileLiveFeed::FileLiveFeed(engine::Client& phone, const std::string& text, const std::string& folder,
                           const std::string& name)
    : LiveStream(phone), folder_(folder) {
  Load(text, name);
  frame_ = phone.AddFrameHook([this] { Frame(); });
}

FileLiveFeed::~FileLiveFeed() = default;

void FileLiveFeed::Load(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline leaves the '\r' of a Windows line ending in place.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
    // A stream line is recognised only until an event, a host or a room has been taken; after that
    // it goes to the event parser like any other line.
    if (number == 1 || (events_.empty() && host_.empty() && room_.empty())) {
      engine::Json j = engine::Json::parse(line, nullptr, false);
      if (!j.is_discarded() && j.is_object() && j.value("type", "") == "stream") {
        std::string error;
        std::string host = j.value("host", ""), room = j.value("room", "");
        if ((!host.empty() && !CheckLiveTarget(host, "host name", error)) ||
            (!room.empty() && !CheckLiveTarget(room, "room id", error))) {
          engine::LogError("Live stream: {0}:{1}: {2}; the line is dropped", name, number, error);
          ++refused_;
        } else {
          host_ = host;
          room_ = room;
        }
        continue;
      }
    }
    LiveFeedEvent e;
    std::string error;
    if (!LiveFeedParser::Parse(line, e, error)) {
      engine::LogError("Live stream: {0}:{1}: {2}; the line is dropped", name, number, error);
      ++refused_;
      continue;
    }
    events_.push_back(std::move(e));
  }
  // Frame stops at the first event that is not yet due, so it relies on this order. The stable
  // sort keeps events with equal times in file order.
  std::stable_sort(events_.begin(), events_.end(),
                   [](const LiveFeedEvent& a, const LiveFeedEvent& b) { return a.time < b.time; });
}

void FileLiveFeed::ConnectToHost(const std::string& hostName, OnError onError) { Connect(hostName, "", std::move(onError)); }

void FileLiveFeed::ConnectToRoom(const std::string& roomId, OnError onError) { Connect("", roomId, std::move(onError)); }

void FileLiveFeed::Connect(std::string host, std::string room, OnError onError) {
  if (!MayConnect(host, room, onError)) return;
  wantHost_ = host;
  wantRoom_ = room;
  pendingError_ = std::move(onError);
  // Due times are measured on elapsed_: at 10 with a delay of 0.5 the attempt is settled once
  // elapsed_ reaches 10.5. A value of -1 means none is pending.
  connectAt_ = elapsed_ + connectDelay;
  SetConnecting(host, room);
}

void FileLiveFeed::Disconnect() {
  // Cleared at once rather than in the deferred step, so a frame in between cannot complete the
  // attempt.
  connectAt_ = -1;
  pendingError_ = nullptr;
  // The attempt under way never answers; the state follows at the next frame.
  Later([this] {
    if (connected() || connecting()) SetDisconnected();
  });
}

void FileLiveFeed::Frame() {
  double now = phone().scene().timeAsDouble();
  // Only forward steps count: a scene clock that drops from 50 to 0 adds nothing, so elapsed_
  // never runs backwards.
  if (lastTime_ >= 0 && now > lastTime_) elapsed_ += now - lastTime_;
  lastTime_ = now;
  if (connecting() && connectAt_ >= 0 && elapsed_ >= connectAt_) {
    connectAt_ = -1;
    // Moved out before the state changes, so a handler that connects again can store a new
    // callback without losing it.
    OnError onError = std::move(pendingError_);
    std::string error;
    // A wanted room takes precedence over the host, and a feed that names neither accepts any
    // target.
    if (!wantRoom_.empty() && !room_.empty() && wantRoom_ != room_) error = "room " + wantRoom_ + " is not live";
    else if (wantRoom_.empty() && !host_.empty() && wantHost_ != host_) error = "host '" + wantHost_ + "' is not live";
    if (!error.empty()) {
      SetDisconnected();
      if (onError) onError(error);
      return;
    }
    std::string host = wantRoom_.empty() ? wantHost_ : host_;
    std::string room = room_.empty() ? wantRoom_ : room_;
    // Each connection replays the feed from its start: with playStart_ at 10, an event at time 3
    // is due when elapsed_ reaches 13. Overdue events go out in one frame, with connected() tested
    // again before each.
    next_ = 0;
    playStart_ = elapsed_;
    SetConnected(host, room);
  }
  while (connected() && next_ < events_.size() && events_[next_].time <= elapsed_ - playStart_) Deliver(events_[next_++]);
}

void FileLiveFeed::RequestPicture(const std::string& name, OnPicture onPicture) {
  engine::SpritePtr sprite;
  // Failed loads are cached as null too, so a missing or bad file is not tried again.
  if (auto it = pictures_.find(name); it != pictures_.end()) {
    sprite = it->second;
  } else if (!LiveFeedParser::IsPictureName(name) || folder_.empty()) {
    engine::LogError("Live stream: no picture '{0}' in the feed", name);
  } else {
    std::error_code ec;
    std::string path = folder_ + "/" + name;
    // The size is tested before reading, so an oversized file is never loaded, and again on the
    // bytes read, as the file may have changed in between.
    auto size = std::filesystem::file_size(path, ec);
    bool ok = !ec && size <= kMaxPictureBytes;
    std::string bytes = ok ? ReadAll(path, ok) : std::string();
    auto tex = std::make_shared<engine::Texture2D>();
    if (ec) {
      engine::LogError("Live stream: no picture '{0}' in the feed", name);
    } else if (!ok || bytes.size() > kMaxPictureBytes ||
               !tex->LoadImage(std::vector<uint8_t>(bytes.begin(), bytes.end()), kMaxPictureSide,
                               int64_t(kMaxPictureSide) * kMaxPictureSide)) {
      engine::LogError("Live stream: the picture '{0}' is not a PNG within {1} bytes and {2} pixels a side", name,
                       kMaxPictureBytes, kMaxPictureSide);
    } else {
      tex->name = name;
      sprite = engine::Sprite::FromTexture(tex);
    }
    pictures_[name] = sprite;
  }
  // Cached, loaded and failed requests all answer through Later, with a null sprite for failure.
  Later([onPicture = std::move(onPicture), sprite] {
    if (onPicture) onPicture(sprite);
  });
}

}  // namespace services
