/*
 * Plays an MP3 radio stream without a sound device: a worker thread fetches and decodes while Tick
 * spends decoded frames at the pace of the scene clock. Restart arms a countdown; Tick then starts
 * a Worker, whose Stream connects, checks the response head and hands the body to Decode. The two
 * sides meet in the Worker's fields under mu: the worker adds to buffered and waits on room when
 * far ahead, Tick subtracts and wakes it. Tick copies that state out under one lock and raises
 * events after unlocking. Stop joins the worker before closing its socket.
 */
#include "platform/services/StreamPlayer.h"

#include <fcntl.h>
#include <mpg123.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/backend/Utf8.h"
#include "platform/engine/Log.h"
#include "platform/web/Url.h"

namespace services {

// The text ends at the first quote followed by a semicolon, so apostrophes survive:
// StreamTitle='Don't Stop'; gives Don't Stop. An empty title still returns true, while a block
// without the key returns false and leaves title untouched.
bool ParseStreamTitle(const std::string& block, size_t maxBytes, std::string& title) {
  const std::string key = "StreamTitle='";
  size_t at = block.find(key);
  if (at == std::string::npos) return false;
  at += key.size();
  size_t end = block.find("';", at);
  if (end == std::string::npos) end = block.rfind('\'');
  // With no closing quote at all, the backward search finds the opening one, which lies before at;
  // the rest of the block is then taken.
  if (end == std::string::npos || end < at) end = block.size();
  std::string raw = backend::RepairUtf8(block.substr(at, end - at));
  // Dropping these bytes after the repair keeps the text valid, because bytes below 0x80 are never
  // part of a multi-byte UTF-8 sequence.
  std::string clean;
  for (unsigned char c : raw)
    if (c >= 0x20 && c != 0x7F) clean.push_back(char(c));
  if (clean.size() > maxBytes) {
    // Backs up to a character start so that none is split. With maxBytes 4, "abcé" has five bytes
    // and byte 4 is a continuation byte, so cut falls to 3 and "abc" remains.
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
    clean.resize(cut);
  }
  title = std::move(clean);
  return true;
}

namespace {

bool Mpg123Ready() {
  // The static runs mpg123_init once, even if several workers start together, and a failure is
  // remembered for the life of the process.
  static const bool ok = mpg123_init() == MPG123_OK;
  return ok;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The worker's side. Everything it shares with the main thread is under mu.
struct StreamPlayer::Worker {
  // o and url are filled in before the thread starts and not changed afterwards, so the worker
  // reads them without mu.
  Options o;
  std::string url;
  std::mutex mu;
  std::condition_variable room;  // the buffer has room again, or stop
  bool stop = false;
  // -1 while there is no socket. Close uses it from the main thread, so it changes only under mu.
  int fd = -1;
  // Shared state.
  int64_t buffered = 0;  // decoded sample frames not yet played
  int rate = 0;
  bool ended = false;
  std::string error;
  std::string title;
  bool titleChanged = false;
  std::atomic<bool> running{false};
  std::thread thread;

  // Turns the outcome of Stream into what Tick reads: a reason means failure, an empty one a
  // normal end. After a stop neither is recorded.
  void Run() {
    std::string why = Stream();
    std::lock_guard<std::mutex> lock(mu);
    if (!stop) {
      if (!why.empty()) error = why;
      ended = true;
    }
    running = false;
  }

  // The shutdown wakes a wait on the socket, the notification a wait for buffer room. The
  // descriptor stays open because the worker may still be using it.
  void Close() {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    room.notify_all();
  }

  bool Stopped() {
    std::lock_guard<std::mutex> lock(mu);
    return stop;
  }

  // Blocks until readable (or the stall timeout); false on timeout, error or stop.
  bool Wait(int sock, short events, double seconds) {
    pollfd p{sock, events, 0};
    // poll also returns above 0 for a socket error or hang-up; the caller's next call on the
    // socket reports that.
    int r = ::poll(&p, 1, int(seconds * 1000));
    return r > 0 && !Stopped();
  }

  // Tries the resolved addresses in order. Each gets its own connectTimeout, so two silent
  // addresses at 5 seconds each take 10.
  std::string Connect(const web::Url& u, int& sock) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(u.host.c_str(), std::to_string(u.port).c_str(), &hints, &res) != 0 || !res)
      return "Cannot resolve destination host";
    std::string why = "Cannot connect to destination host";
    for (addrinfo* a = res; a; a = a->ai_next) {
      int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
      if (s < 0) continue;
      {
        // Testing stop and publishing fd under one lock leaves no gap: either Close sees this
        // socket, or the worker sees stop here.
        std::lock_guard<std::mutex> lock(mu);
        if (stop) {
          ::close(s);
          break;
        }
        fd = s;
      }
      int flags = fcntl(s, F_GETFL, 0);
      // Non-blocking so that poll can bound the connect; the old flags come back on success.
      fcntl(s, F_SETFL, flags | O_NONBLOCK);
      int rc = ::connect(s, a->ai_addr, a->ai_addrlen);
      bool ok = rc == 0;
      if (!ok && errno == EINPROGRESS && Wait(s, POLLOUT, o.connectTimeout)) {
        int err = 0;
        socklen_t len = sizeof err;
        // Writable only means the attempt is over; SO_ERROR tells whether it succeeded.
        getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
        ok = err == 0;
      }
      if (ok) {
        fcntl(s, F_SETFL, flags);
        sock = s;
        freeaddrinfo(res);
        return "";
      }
      std::lock_guard<std::mutex> lock(mu);
      // Cleared under the same lock as the close, or Close could shut down a number the system has
      // already given to another file.
      fd = -1;
      ::close(s);
    }
    freeaddrinfo(res);
    return why;
  }

  // Up to n bytes; 0 at the end of the stream; -1 on a stall, an error or stop.
  ssize_t Read(int sock, char* buf, size_t n) {
    if (!Wait(sock, POLLIN, o.stallTimeout)) return -1;
    ssize_t got = ::recv(sock, buf, n, 0);
    return got < 0 ? -1 : got;
  }

  std::string Stream() {
    std::string why;
    auto u = web::Url::Parse(url, why);
    if (!u) return "Invalid address: " + why;
    if (u->tls) return "Only http:// streams are played";
    int sock = -1;
    if (std::string e = Connect(*u, sock); !e.empty()) return Stopped() ? "" : e;
    std::string request = "GET " + u->target + " HTTP/1.0\r\nHost: " + u->hostHeader() +
                          "\r\nUser-Agent: citygame\r\nIcy-MetaData: 1\r\nAccept: */*\r\n\r\n";
    if (::send(sock, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
      return Stopped() ? "" : "Cannot send the request";

    // The head, bounded.
    std::string data;
    char buf[16 * 1024];
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      // Checked before each read, so data can pass the limit by at most one 16 KiB buffer.
      if (data.size() > 16 * 1024) return "The response head is too large";
      ssize_t n = Read(sock, buf, sizeof buf);
      if (n <= 0) return Stopped() ? "" : "The stream stalled or closed before its head";
      data.append(buf, size_t(n));
    }
    std::string head = data.substr(0, headEnd);
    // Bytes after the blank line already belong to the body and go to Decode as pending.
    data.erase(0, headEnd + 4);
    size_t eol = head.find("\r\n");
    std::string status = head.substr(0, eol);
    int code = 0;
    // The code sits at offset 9 in "HTTP/1.0 200 OK" and at offset 4 in "ICY 200 OK".
    if (status.rfind("HTTP/1.", 0) == 0 && status.size() >= 12) code = std::atoi(status.c_str() + 9);
    else if (status.rfind("ICY ", 0) == 0) code = std::atoi(status.c_str() + 4);
    else return "Not an HTTP response";
    if (code != 200) return "HTTP " + std::to_string(code);
    long metaint = 0;
    std::string type;
    // at rests on the line break before each header, hence the + 2. A head with only a status line
    // leaves eol at npos and skips the loop.
    for (size_t at = eol; at != std::string::npos && at < head.size();) {
      size_t next = head.find("\r\n", at + 2);
      std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = Lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        if (name == "icy-metaint") metaint = std::strtol(value.c_str(), nullptr, 10);
        if (name == "content-type") type = Lower(value);
        if (name == "transfer-encoding") return "A chunked stream is not played";
      }
      at = next;
    }
    // 0, also the result of a missing or non-numeric value, means the body is audio alone.
    if (metaint < 0 || metaint > 1 << 20) return "A bad metadata interval: " + std::to_string(metaint);
    if (!type.empty() && type.rfind("audio/", 0) != 0 && type.rfind("application/octet-stream", 0) != 0)
      return "Not an audio stream (" + type.substr(0, 64) + ")";
    return Decode(sock, std::move(data), metaint);
  }

  // take cuts the body at metadata boundaries and passes only audio to feed, since title text is
  // not MP3 data. Their state lives across reads because a block may be split between two of them.
  std::string Decode(int sock, std::string pending, long metaint) {
    if (!Mpg123Ready()) return "The MP3 decoder does not start";
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return "The MP3 decoder does not start";
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> guard(mh, [](mpg123_handle* h) { mpg123_delete(h); });
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_RESYNC_LIMIT, 64 * 1024, 0);
    if (mpg123_open_feed(mh) != MPG123_OK) return "The MP3 decoder does not start";

    std::vector<unsigned char> pcm(64 * 1024);
    long untilMeta = metaint;
    int channels = 0, rate = 0, encoding = 0;
    int64_t audioBytes = 0, decodedFrames = 0;
    std::string meta;
    size_t metaLeft = 0;
    bool inMeta = false;
    char buf[16 * 1024];

    auto feed = [&](const char* p, size_t n) -> std::string {
      audioBytes += int64_t(n);
      if (mpg123_feed(mh, reinterpret_cast<const unsigned char*>(p), n) != MPG123_OK) return "The MP3 decoder failed";
      for (;;) {
        size_t done = 0;
        int rc = mpg123_read(mh, pcm.data(), pcm.size(), &done);
        // The format arrives before its first samples, so rate is known by the time the buffer
        // bound is computed from it.
        if (rc == MPG123_NEW_FORMAT) {
          long r = 0;
          mpg123_getformat(mh, &r, &channels, &encoding);
          rate = int(r);
          std::lock_guard<std::mutex> lock(mu);
          this->rate = rate;
          continue;
        }
        if (done > 0 && channels > 0) {
          // A frame is one sample for every channel: 4608 bytes of 16-bit stereo are 4608 / (2 *
          // 2) = 1152 frames.
          int64_t frames = int64_t(done) / (channels * mpg123_encsize(encoding));
          decodedFrames += frames;
          std::unique_lock<std::mutex> lock(mu);
          // The chunk is counted before the wait, so buffered can pass the bound by one chunk. At
          // 44100 Hz and 8 seconds the worker waits from 352800 frames on.
          buffered += frames;
          // Read no further ahead than the bound: the main thread makes room as it plays.
          room.wait(lock, [&] { return stop || buffered < int64_t(o.maxBufferSeconds * rate); });
          if (stop) return "";
        }
        if (rc == MPG123_NEED_MORE || (rc == MPG123_OK && done == 0)) break;
        if (rc == MPG123_ERR && mpg123_errcode(mh) != MPG123_RESYNC_FAIL) continue;
        if (rc != MPG123_OK && rc != MPG123_DONE) return std::string("Not an MP3 stream (") + mpg123_plain_strerror(rc) + ")";
      }
      // The decoder may keep skipping data in search of a frame, so more than 64 KiB of input
      // without one decoded frame ends the attempt.
      if (decodedFrames == 0 && audioBytes > 64 * 1024) return "Not an MP3 stream";
      return "";
    };

    // Splits the body into audio and metadata blocks (a length byte x 16, then the text).
    auto take = [&](const char* p, size_t n) -> std::string {
      while (n > 0) {
        if (inMeta) {
          size_t k = std::min(n, metaLeft);
          meta.append(p, k);
          p += k, n -= k, metaLeft -= k;
          if (metaLeft == 0) {
            inMeta = false;
            untilMeta = metaint;
            std::string t;
            if (ParseStreamTitle(meta, o.maxTitleBytes, t)) {
              std::lock_guard<std::mutex> lock(mu);
              if (t != title) title = t, titleChanged = true;
            } else if (!meta.empty() && meta.find_first_not_of('\0') != std::string::npos) {
              engine::ProcessLog().Warning("Radio: a metadata block without a title was skipped");
            }
            meta.clear();
          }
          continue;
        }
        if (metaint > 0 && untilMeta == 0) {
          // The length byte counts units of 16: 3 announces 48 bytes, 255 announces 4080. 0 means
          // no text, and the audio count restarts at once.
          metaLeft = size_t(static_cast<unsigned char>(*p)) * 16;
          ++p, --n;
          inMeta = metaLeft > 0;
          if (!inMeta) untilMeta = metaint;
          continue;
        }
        // Stops at the next metadata boundary: with metaint 16000 and 16384 bytes at hand, 16000
        // go to feed and the next byte is read as a length.
        size_t k = metaint > 0 ? std::min(n, size_t(untilMeta)) : n;
        if (std::string e = feed(p, k); !e.empty()) return e;
        if (Stopped()) return "";
        p += k, n -= k;
        if (metaint > 0) untilMeta -= long(k);
      }
      return "";
    };

    if (std::string e = take(pending.data(), pending.size()); !e.empty()) return e;
    for (;;) {
      ssize_t n = Read(sock, buf, sizeof buf);
      // Tested before n, because a stop also makes Read return -1 and must not be reported as a
      // stall.
      if (Stopped()) return "";
      if (n < 0) return "The stream stalled";
      if (n == 0) return decodedFrames > 0 ? "" : "Not an MP3 stream";
      if (std::string e = take(buf, size_t(n)); !e.empty()) return e;
    }
  }
};

StreamPlayer::StreamPlayer(Options options) : o_(options) {}

StreamPlayer::~StreamPlayer() { Stop(); }

bool StreamPlayer::workerRunning() const { return worker_ && worker_->running; }

// The start itself is left to Tick, so even a delay of 0 waits for the next one. A negative delay
// counts as 0.
void StreamPlayer::Restart(float delaySeconds) {
  Stop();
  pendingStart_ = true;
  startIn_ = std::max(0.0f, delaySeconds);
}

// Blocks until the worker has left Run. Without a worker it only cancels a pending start and sets
// the state; Failed is kept.
void StreamPlayer::Stop() {
  pendingStart_ = false;
  if (worker_) {
    worker_->Close();
    if (worker_->thread.joinable()) worker_->thread.join();
    {
      std::lock_guard<std::mutex> lock(worker_->mu);
      if (worker_->fd >= 0) ::close(worker_->fd);
      worker_->fd = -1;
    }
    worker_.reset();
  }
  if (state_ != State::Failed) state_ = State::Stopped;
}

// Needs worker_ to hold no running thread, which the Stop in Restart ensures.
void StreamPlayer::StartNow() {
  pendingStart_ = false;
  // A copy, so changing currentStation during play does not alter the station named in events and
  // logs.
  playing_ = station_;
  playTime_ = 0;
  title_.clear();
  error_.clear();
  rate_ = 0;
  // Outside 0..1, so the Report(0) below is not taken for a repeat.
  lastProgress_ = -1;
  state_ = State::Connecting;
  worker_ = std::make_shared<Worker>();
  worker_->o = o_;
  worker_->url = station_.url;
  // Set before the thread starts; set later, it could overwrite the false of a Run that had
  // already finished.
  worker_->running = true;
  auto w = worker_;
  worker_->thread = std::thread([w] { w->Run(); });
  Report(0);
}

void StreamPlayer::Report(float progress) {
  if (progress == lastProgress_) return;
  lastProgress_ = progress;
  bufferingProgress.Invoke(playing_, progress);
}

void StreamPlayer::Tick(float dt) {
  if (pendingStart_) {
    startIn_ -= dt;
    if (startIn_ <= 0) StartNow();
    return;
  }
  if (!worker_) return;
  int64_t buffered, used = 0;
  bool ended;
  std::string error, title;
  bool titleChanged;
  {
    std::lock_guard<std::mutex> lock(worker_->mu);
    rate_ = worker_->rate;
    if (state_ == State::Playing && rate_ > 0) {
      // Rounded to the nearest frame and capped by what is there: 0.02 s at 44100 Hz uses 882
      // frames, or 500 if only 500 are left. playTime_ grows by these frames, so it stands still
      // in a stall.
      used = std::min<int64_t>(worker_->buffered, int64_t(double(dt) * rate_ + 0.5));
      worker_->buffered -= used;
      if (used) worker_->room.notify_all();
    }
    buffered = worker_->buffered;
    ended = worker_->ended;
    error = worker_->error;
    titleChanged = worker_->titleChanged;
    worker_->titleChanged = false;
    title = worker_->title;
  }
  if (rate_ > 0) playTime_ += double(used) / rate_;
  bufferedSeconds_ = rate_ > 0 ? double(buffered) / rate_ : 0;
  if (titleChanged) title_ = title;
  // A failure drops audio still in the buffer, whereas a normal end lets it play out.
  if (!error.empty()) {
    engine::LogError("Radio: the station '{0}' failed: {1}", playing_.name, error);
    Stop();
    // Set after Stop, which has just put the state to Stopped.
    state_ = State::Failed;
    error_ = error;
    stopped.Invoke(playing_, error_);
    return;
  }
  // The threshold in frames, at least 1: 1.0 s at 44100 Hz is 44100, so 22050 buffered frames
  // report 0.5.
  double prebuffer = std::max(1.0, o_.prebufferSeconds * std::max(rate_, 1));
  if (state_ == State::Playing && buffered == 0 && !ended) state_ = State::Buffering;  // ran dry: a stall
  // After a stall the whole prebuffer must fill again. Once the stream has ended no more can come,
  // so any remainder plays at once.
  if (state_ != State::Playing && (buffered >= prebuffer || (ended && buffered > 0))) state_ = State::Playing;
  if (state_ == State::Connecting && rate_ > 0) state_ = State::Buffering;
  if (state_ == State::Playing) {
    Report(1);
  } else if (rate_ > 0) {
    Report(float(std::min(1.0, double(buffered) / prebuffer)));
  }
  if (ended && buffered == 0) {
    engine::LogMessage("Radio: the station '{0}' ended", playing_.name);
    Stop();
    state_ = State::Ended;
    stopped.Invoke(playing_, "");
  }
}

}  // namespace services
