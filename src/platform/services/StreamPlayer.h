#pragma once
// An internet-radio stream player, one per car. A worker thread makes a
// streaming GET (asking for in-band "StreamTitle" metadata), decodes the MP3
// with libmpg123 and keeps a bounded buffer of decoded audio; there is no
// sound device, so the main thread "plays" that audio on the scene clock:
// each Tick uses up the samples of its frame. Titles, buffering progress,
// play time and failures reach the main thread in Tick.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/Event.h"

namespace services {

class StreamPlayer {
 public:
  struct Station {
    std::string url;
    std::string name;
  };
  struct Options {
    double prebufferSeconds = 1.0;   // decoded audio before play starts (progress 1)
    double maxBufferSeconds = 8.0;   // the worker reads no further ahead
    double connectTimeout = 5.0;     // real seconds
    double stallTimeout = 5.0;       // real seconds without a byte
    size_t maxTitleBytes = 256;
  };
  enum class State { Stopped, Connecting, Buffering, Playing, Failed, Ended };

  explicit StreamPlayer(Options options);
  StreamPlayer() : StreamPlayer(Options{}) {}
  ~StreamPlayer();  // stops and joins the worker
  StreamPlayer(const StreamPlayer&) = delete;
  StreamPlayer& operator=(const StreamPlayer&) = delete;

  // The station the next restart plays; its address may be set.
  Station& currentStation() { return station_; }
  // Stops what plays and starts the current station `delaySeconds` of Tick time later.
  void Restart(float delaySeconds);
  void Stop();
  // Main thread, once per frame with the scene's frame time.
  void Tick(float dt);

  float playTime() const { return float(playTime_); }
  // Empty until the stream names one; plain text, bounded, valid UTF-8.
  const std::string& streamTitle() const { return title_; }
  State state() const { return state_; }
  const std::string& error() const { return error_; }
  bool workerRunning() const;
  int sampleRate() const { return rate_; }
  // Decoded audio not yet played, as of the last Tick.
  double bufferedSeconds() const { return bufferedSeconds_; }

  // (station, 0..1): how full the buffer is towards play; 1 while it plays.
  engine::Event<const Station&, float> bufferingProgress;
  // The stream failed (the reason) or ended ("").
  engine::Event<const Station&, const std::string&> stopped;

  struct Worker;

 private:
  void StartNow();
  void Report(float progress);

  Options o_;
  Station station_, playing_;
  std::shared_ptr<Worker> worker_;
  bool pendingStart_ = false;
  double startIn_ = 0;
  double playTime_ = 0;
  std::string title_;
  State state_ = State::Stopped;
  std::string error_;
  int rate_ = 0;
  double bufferedSeconds_ = 0;
  float lastProgress_ = -1;
};

// Title text from an in-band metadata block ("StreamTitle='...';"), made safe
// to show: valid UTF-8, no control characters, at most `maxBytes`. Nothing when
// the block names no title.
bool ParseStreamTitle(const std::string& block, size_t maxBytes, std::string& title);

}  // namespace services
