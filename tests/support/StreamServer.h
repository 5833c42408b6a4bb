/*
 * Listens on a port the kernel picks and answers HTTP requests from a table of stations keyed by
 * path. The accept thread records a new socket and starts a thread for it; that thread reads one
 * request, looks up the station and sends an error, a page or an audio stream before closing the
 * socket. The station table, the open sockets and the listener threads share one mutex, while the
 * stop flag and the connection count are atomics. Call Add before a listener asks for the path,
 * since an unknown path gets a 404. Destruction wakes blocked threads by shutting their sockets
 * down, then joins them.
 */
#pragma once
// Internet-radio stations on 127.0.0.1 for the radio's tests, the bench and
// the match's --radio: each path serves the MP3 bytes it was given with
// in-band titles every `metaint` bytes, one thread per listener. A station's
// kind says how it misbehaves. Header-only so apps and benches need no test library.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The test MP3 that tools/radio/make_test_mp3.py made in `dir`; empty when it is missing.
inline std::string ReadTestMp3(const std::string& dir) {
  std::ifstream in(dir + "/tone128.mp3", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StreamServer {
 public:
  enum class Kind { Loop, Once, NotFound, Html, Garbage, BadMetadata, Stall };
  struct Station {
    Kind kind = Kind::Loop;
    std::string mp3;                  // the audio
    std::vector<std::string> titles;  // shown in turn, `blocksPerTitle` blocks each
    int blocksPerTitle = 4;
    int metaint = 8192;
    size_t stallAfter = 32 * 1024;    // Stall: bytes sent before it goes silent
  };

  StreamServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zero-initialised, so the port is 0 and bind takes a free one; getsockname below reads back
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 64);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, when port_ is known and the members the thread uses are constructed.
    accept_ = std::thread([this] { AcceptLoop(); });
  }
  ~StreamServer() {
    // Set before the shutdown, so that when accept4 fails the accept loop sees the flag and
    // returns instead of retrying.
    stopping_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    ::close(listen_);
    // Joined before the lists are taken: after this no new socket or thread can be added behind
    // the destructor's back.
    if (accept_.joinable()) accept_.join();
    std::vector<std::thread> listeners;
    {
      std::lock_guard<std::mutex> l(mu_);
      // Wakes threads blocked in recv or send, which could otherwise hold up the joins below.
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      listeners.swap(listeners_);
    }
    // Joined outside the lock: a listener takes it to leave.
    for (auto& t : listeners)
      if (t.joinable()) t.join();
  }
  StreamServer(const StreamServer&) = delete;
  StreamServer& operator=(const StreamServer&) = delete;

  void Add(const std::string& path, Station s) {
    std::lock_guard<std::mutex> l(mu_);
    // Replacing a path affects later requests only: a thread already streaming keeps the old
    // station alive through its own shared_ptr.
    stations_[path] = std::make_shared<Station>(std::move(s));
  }
  uint16_t port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int listeners() const { return connections_.load(); }

 private:
  void AcceptLoop() {
    while (!stopping_) {
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      // The socket and its thread are recorded under one lock, so the destructor sees both or
      // neither.
      std::lock_guard<std::mutex> l(mu_);
      open_.push_back(fd);
      listeners_.emplace_back([this, fd] { Serve(fd); });
    }
  }

  // Loops because send may take only part of the data. MSG_NOSIGNAL turns a listener that left
  // into a false return instead of a SIGPIPE that would end the process.
  bool Send(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
      ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }

  // One length byte counting 16-byte units, then the text padded with zeros. "StreamTitle='abc';"
  // has 18 characters, so n is 2 and the block is 1 + 32 bytes. A count in one byte covers text up
  // to 255 * 16 = 4080 bytes.
  static std::string Meta(const std::string& text) {
    std::string block = text;
    size_t n = (block.size() + 15) / 16;
    block.resize(n * 16, '\0');
    return std::string(1, char(n)) + block;
  }

  void Serve(int fd) {
    ++connections_;
    std::string req;
    char buf[4096];
    while (req.find("\r\n\r\n") == std::string::npos && req.size() < 16384) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, size_t(n));
    }
    // "GET /a HTTP/1.0" has spaces at 3 and 6, which gives "/a". A request without a space gives
    // an empty path.
    size_t sp = req.find(' '), sp2 = req.find(' ', sp + 1);
    std::string path = sp == std::string::npos ? "" : req.substr(sp + 1, sp2 - sp - 1);
    std::shared_ptr<Station> st;
    {
      std::lock_guard<std::mutex> l(mu_);
      auto it = stations_.find(path);
      if (it != stations_.end()) st = it->second;
    }
    if (!st || st->kind == Kind::NotFound) {
      Send(fd, "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno such station");
    } else if (st->kind == Kind::Html) {
      Send(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>Radio</body></html>");
    } else {
      StreamAudio(fd, *st);
    }
    ::shutdown(fd, SHUT_RDWR);
    {
      // The descriptor leaves open_ and is closed under the same lock, so the destructor can't
      // shut down a number the system has since given to another socket.
      std::lock_guard<std::mutex> l(mu_);
      open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
      ::close(fd);
    }
    --connections_;
  }

  void StreamAudio(int fd, const Station& st) {
    std::string head = "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: test\r\nicy-metaint: " +
                       std::to_string(st.metaint) + "\r\n\r\n";
    if (!Send(fd, head)) return;
    std::string audio = st.mp3;
    if (st.kind == Kind::Garbage) {
      uint32_t x = 12345;
      audio.assign(256 * 1024, '\0');
      // A fixed seed makes the noise the same on each run; the top byte of the generator's state
      // is used.
      for (char& c : audio) c = char((x = x * 1103515245u + 12345u) >> 24);
    }
    size_t at = 0, sent = 0;
    int block = 0;
    while (!stopping_) {
      // Checked between blocks, with metadata counted in sent. With the defaults and no titles a
      // block is 8193 bytes, so silence starts after the fourth, at 32772.
      if (st.kind == Kind::Stall && sent >= st.stallAfter) {
        // Silent but open until the listener leaves.
        char sink[256];
        while (!stopping_ && ::recv(fd, sink, sizeof sink, 0) > 0) {
        }
        return;
      }
      if (st.kind == Kind::Once && at >= audio.size()) return;
      std::string chunk;
      for (int left = st.metaint; left > 0;) {
        if (at >= audio.size()) {
          // The last block may be short: 10000 bytes at metaint 8192 give 8192 and then 1808. The
          // short one gets no metadata, which belongs after exactly metaint audio bytes.
          if (st.kind == Kind::Once) break;
          at = 0;
        }
        size_t k = std::min(size_t(left), audio.size() - at);
        chunk.append(audio, at, k);
        at += k;
        left -= int(k);
      }
      if (int(chunk.size()) == st.metaint) {
        if (st.kind == Kind::BadMetadata) {
          // Blocks that name no title, then one full of control bytes, markup and a broken byte.
          chunk += block % 2 ? Meta("garbage=\x01\x02;") : Meta("StreamTitle='<b>bold</b>\x07\xff\xfe';");
        } else {
          // With two titles and blocksPerTitle 4, blocks 0 to 3 carry the first, 4 to 7 the
          // second, and block 8 the first again. An empty title is sent as a lone zero length
          // byte.
          std::string t = st.titles.empty() ? "" : st.titles[size_t(block / std::max(1, st.blocksPerTitle)) % st.titles.size()];
          chunk += t.empty() ? std::string(1, '\0') : Meta("StreamTitle='" + t + "';");
        }
        ++block;
      }
      if (!Send(fd, chunk)) return;
      sent += chunk.size();
    }
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread accept_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> listeners_;
  std::map<std::string, std::shared_ptr<Station>> stations_;
};

}  // namespace testsupport
