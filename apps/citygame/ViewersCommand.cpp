// citygame viewers --port N [--feed FILE] [--host NAME] [--delay S] [--quiet]
// A local stand-in for the live-stream service, on 127.0.0.1: a phone opens
// a websocket and names the host (or the room) in its first message; the
// tool answers "connected" for its own host or room (after --delay seconds)
// or an error for any other, then plays the feed file's lines on the wall
// clock from that moment (the content's live/viewers.jsonl by default) and
// pushes every line typed on its input to every connected phone as it comes.
// The feed's pictures are served over HTTP from "/pictures/<name>". The host
// and room come from the feed's "stream" line unless --host names another
// host. Once it listens it prints "viewers listening on 127.0.0.1:<port>";
// it stops on SIGINT or SIGTERM, closing every phone's socket. --quiet
// leaves out the line for each phone that connects or is refused.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

#include "Command.h"
#include "platform/engine/Content.h"
#include "platform/engine/Json.h"
#include "platform/services/LiveFeedParser.h"

namespace citygame {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Set by the signal handler and by nothing else; the accept loop, each phone's loop, the input
// thread and the main loop in Viewers poll it to know when to end. The handler does nothing more
// because locking or printing is not allowed inside a signal handler.
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }

// Counts every connection being served, so a picture request or an unfinished handshake takes a
// place as well as a connected phone.
constexpr size_t kMaxPhones = 64;
constexpr size_t kMaxPictureBytes = 4 * 1024 * 1024;

// t is in seconds from the moment a phone is told "connected", so each phone plays the feed from
// its own start. A line without a numeric t keeps 0 and goes out straight after the answer.
struct Line {
  double t = 0;
  std::string text;
};

struct Feed {
  std::string host = "streamer", room;
  std::string folder;
  std::vector<Line> lines;
};

// Derives a room number from the host name, so the same host gets the same room on every run. The
// remainder is below 1000000000, which keeps the result between 7000000000 and 7999999999, ten
// digits for any host. An empty host leaves h at its starting value and gives "7934665603".
std::string RoomOf(const std::string& host) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : host) h = (h ^ c) * 1099511628211ull;
  return std::to_string(7000000000ull + h % 1000000000ull);
}

// Fills feed from a file of one JSON value per line. A "stream" line sets the host and room and is
// not sent to phones; with several, the last one's room stands, and one without a room clears it.
// Blank lines are dropped. Only a file that cannot be opened makes this fail.
bool ReadFeed(const std::string& path, Feed& feed, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the feed file '" + path + "'";
    return false;
  }
  feed.folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent path; "." makes Picture look in the working directory instead
  // of building a path from the root.
  if (feed.folder.empty()) feed.folder = ".";
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // With exceptions turned off, a line that is not JSON parses to a discarded value, fails
    // is_object and is kept as text at t 0.
    engine::Json j = engine::Json::parse(line, nullptr, false);
    if (j.is_object() && j.value("type", "") == "stream") {
      feed.host = j.value("host", feed.host);
      feed.room = j.value("room", "");
      continue;
    }
    // The tool passes lines on as they stand: the phone checks them where they arrive.
    Line l;
    l.text = line;
    if (j.is_object() && j.contains("t") && j["t"].is_number()) l.t = j["t"].get<double>();
    feed.lines.push_back(std::move(l));
  }
  // Serve walks the lines with one index and waits for the next one's time, so they must be in
  // time order. Lines with t 2, 1 and none play as none, 1, 2; the stable sort keeps lines of
  // equal time in file order.
  std::stable_sort(feed.lines.begin(), feed.lines.end(), [](const Line& a, const Line& b) { return a.t < b.t; });
  return true;
}

// One phone's socket; lines typed on the input queue here for its thread.
struct Phone {
  // Guards typed and closing. Whoever changes either one notifies cv, so the phone's thread wakes
  // before its next feed line is due.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> typed;
  bool closing = false;
  websocket::stream<tcp::socket>* ws = nullptr;
};

// One thread accepts, and each connection gets a thread of its own using blocking calls, so io_ is
// never run. mu_ guards the list of phones and each Phone's mu guards its queue. Call Listen
// first, then Run, and Stop once gStop is set.
class Server {
 public:
  Server(Feed feed, double delay, bool quiet) : feed_(std::move(feed)), delay_(delay), quiet_(quiet) {}

  bool Listen(uint16_t port, std::string& error) {
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
    acceptor_.open(ep.protocol(), ec);
    // Must come before bind: it lets a restarted tool take the same port while connections of the
    // last run still linger in the system. Each step runs only if the one before succeeded, so ec
    // holds the first failure.
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
      return false;
    }
    return true;
  }
  // Asks the socket rather than keeping the requested number, since port 0 makes the system choose
  // one at bind.
  uint16_t port() const { return acceptor_.local_endpoint().port(); }

  void Run() {
    acceptThread_ = std::thread([this] { Accept(); });
  }

  // Queues the line for every phone in the list, including one still in its handshake, which gets
  // it after its "connected" answer. Locks go mu_ first, then the phone's mu; Serve never holds
  // both, so the two cannot deadlock.
  void Push(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& p : phones_) {
      std::lock_guard<std::mutex> pl(p->mu);
      p->typed.push_back(line);
      p->cv.notify_all();
    }
  }

  // Needs gStop set beforehand: otherwise Accept would take the wake-up connection for a phone and
  // go on, and the join would not return. Once that thread has ended no phone can be added, so the
  // list can only shrink.
  void Stop() {
    // A blocking accept wakes for a connection, not for a close from another thread.
    {
      beast::error_code ec;
      asio::io_context io;
      tcp::socket poke(io);
      poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()), ec);
    }
    if (acceptThread_.joinable()) acceptThread_.join();
    beast::error_code ec;
    acceptor_.close(ec);
    // Phone threads are detached and cannot be joined; an empty list is the sign that they are
    // done. Every 20 ms the phones still listed are told to close, for at most 3 seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (phones_.empty()) return;
        for (auto& p : phones_) {
          std::lock_guard<std::mutex> pl(p->mu);
          p->closing = true;
          p->cv.notify_all();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  void Accept() {
    while (!gStop) {
      tcp::socket socket(io_);
      beast::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec) return;
      if (gStop) return;
      // A phone that never speaks must not hold its thread for ever.
      timeval tv{5, 0};
      ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      // The check against the limit and the insertion share one lock. The phone is listed before
      // its thread starts, so Push and Stop can reach it from the beginning, and the list and the
      // thread each hold a reference.
      std::lock_guard<std::mutex> lock(mu_);
      if (phones_.size() >= kMaxPhones) continue;  // the socket closes as it goes
      auto phone = std::make_shared<Phone>();
      phones_.push_back(phone);
      std::thread([this, phone, s = std::move(socket)]() mutable { Serve(std::move(s), phone); }).detach();
    }
  }

  void Forget(const std::shared_ptr<Phone>& phone) {
    std::lock_guard<std::mutex> lock(mu_);
    phones_.remove(phone);
  }

  // Runs one connection from first byte to last. Each way out calls Forget, since an entry left
  // behind would take one of the places and make Stop wait out its deadline.
  void Serve(tcp::socket socket, std::shared_ptr<Phone> phone) {
    beast::error_code ec;
    beast::flat_buffer buf;
    http::request_parser<http::string_body> parser;
    parser.body_limit(4096);
    parser.header_limit(8192);
    // The request is read here rather than by the websocket stream so that one port can serve both
    // pictures and phones. The upgrade request is then already consumed, which is why accept is
    // given req.
    http::read(socket, buf, parser, ec);
    if (ec) return Forget(phone);
    http::request<http::string_body> req = parser.release();
    if (!websocket::is_upgrade(req)) {
      Picture(socket, req);
      return Forget(phone);
    }
    websocket::stream<tcp::socket> ws(std::move(socket));
    ws.read_message_max(services::LiveFeedParser::kMaxLineBytes);
    ws.accept(req, ec);
    if (ec) return Forget(phone);
    beast::flat_buffer in;
    ws.read(in, ec);
    if (ec) return Forget(phone);
    std::string first = beast::buffers_to_string(in.data());
    engine::Json j = engine::Json::parse(first, nullptr, false);
    // A missing or non-string field becomes empty, as does everything when the message is not a
    // JSON object; with both empty the phone is refused.
    std::string host = j.is_object() && j.contains("host") && j["host"].is_string() ? j["host"].get<std::string>() : "";
    std::string room = j.is_object() && j.contains("room") && j["room"].is_string() ? j["room"].get<std::string>() : "";
    if (delay_ > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay_));
    ws.text(true);
    // A room, when given, decides alone: the right host with a wrong room is refused. The host
    // counts only when no room was sent.
    bool ok = !room.empty() ? room == feed_.room : (!host.empty() && host == feed_.host);
    engine::Json answer;
    if (!ok) {
      answer = {{"type", "error"},
                {"message", !room.empty() ? "room " + room + " is not live" : "host '" + host + "' is not live"}};
      if (!quiet_)
        std::cout << "viewers: refused a phone asking for " << (room.empty() ? "host '" + host + "'" : "room " + room)
                << std::endl;
      ws.write(asio::buffer(answer.dump()), ec);
      ws.close(websocket::close_code::normal, ec);
      return Forget(phone);
    }
    answer = {{"type", "connected"}, {"host", feed_.host}, {"room", feed_.room}};
    ws.write(asio::buffer(answer.dump()), ec);
    if (!quiet_) std::cout << "viewers: a phone connected to host '" << feed_.host << "'" << std::endl;
    // The clock starts after the answer is written, so --delay does not eat into the feed: with a
    // delay of 2, a line at t 1 leaves about 3 seconds after the phone's first message.
    auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    while (!ec) {
      std::vector<std::string> typed;
      bool closing = false;
      {
        std::unique_lock<std::mutex> lock(phone->mu);
        // Sleeps until the next line is due, or for 100 ms at a time once the feed has run out, so
        // gStop is still noticed. A typed line or a closing flag ends the wait early.
        auto due = next < feed_.lines.size()
                       ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(feed_.lines[next].t))
                       : std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        phone->cv.wait_until(lock, due, [&] { return phone->closing || !phone->typed.empty(); });
        // Takes the whole queue under the lock and writes after releasing it, so a slow phone does
        // not hold up Push and, through mu_, the others.
        typed.swap(phone->typed);
        closing = phone->closing;
      }
      if (closing || gStop) break;
      for (const std::string& t : typed) ws.write(asio::buffer(t), ec);
      // One reading of the clock serves the whole pass. With lines at 0, 1.5 and 1.5 seconds, the
      // first goes out at once and the other two together in a later pass. A failed write ends
      // this loop and the outer one.
      auto now = std::chrono::steady_clock::now();
      while (!ec && next < feed_.lines.size() &&
             start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(feed_.lines[next].t)) <= now)
        ws.write(asio::buffer(feed_.lines[next++].text), ec);
    }
    if (!ec) ws.close(websocket::close_code::going_away, ec);
    Forget(phone);
  }

  void Picture(tcp::socket& socket, const http::request<http::string_body>& req) {
    http::response<http::string_body> res;
    res.version(req.version());
    res.keep_alive(false);
    std::string target(req.target());
    const std::string prefix = "/pictures/";
    // "/pictures/a.png" gives "a.png"; a target without the prefix gives an empty name.
    std::string name = target.rfind(prefix, 0) == 0 ? target.substr(prefix.size()) : "";
    std::string bytes;
    bool found = false;
    // The name comes from the request and is joined to the feed's folder below, so it has to pass
    // this check before any path is built.
    if (req.method() == http::verb::get && services::LiveFeedParser::IsPictureName(name)) {
      std::error_code fec;
      std::string path = feed_.folder + "/" + name;
      auto size = std::filesystem::file_size(path, fec);
      // Checked before reading, so a larger file is never loaded; 4194304 bytes still pass and one
      // more gives "not found". A missing file sets fec and ends the same way.
      if (!fec && size <= kMaxPictureBytes) {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        bytes = s.str();
        found = bool(f) || !bytes.empty();
      }
    }
    if (found) {
      res.result(http::status::ok);
      res.set(http::field::content_type, "image/png");
      res.body() = std::move(bytes);
    } else {
      res.result(http::status::not_found);
      res.set(http::field::content_type, "text/plain");
      res.body() = "no such picture";
    }
    // Sets the content length from the body, so it must follow the body's assignment.
    res.prepare_payload();
    beast::error_code ec;
    http::write(socket, res, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
  }

  Feed feed_;
  double delay_;
  bool quiet_;
  asio::io_context io_;
  // Built on io_, so it must stay declared after it: members are constructed in this order and
  // destroyed in reverse.
  tcp::acceptor acceptor_{io_};
  std::thread acceptThread_;
  std::mutex mu_;
  std::list<std::shared_ptr<Phone>> phones_;
};

// Returns 2 for bad arguments and 1 when the feed cannot be read or the port cannot be opened.
int Viewers(const std::vector<std::string>& raw) {
  Args args(raw);
  std::string bad;
  if (!args.Check({"--port", "--feed", "--host", "--delay", "--quiet"}, bad)) {
    std::cerr << "citygame viewers: unknown option '" << bad << "'\n";
    return 2;
  }
  double port = -1, delay = 0;
  if (!args.GetDouble("--port", -1, port) || !args.GetDouble("--delay", 0, delay)) return 2;
  // The default of -1 makes a missing --port fail here. The range is tested first so the cast to
  // int fits; 8080.5 becomes 8080, differs and is refused.
  if (!(port >= 0 && port <= 65535) || port != double(int(port))) {
    std::cerr << "citygame viewers: --port must be a port number (0 picks a free one)\n";
    return 2;
  }
  if (!(delay >= 0 && delay <= 60)) {
    std::cerr << "citygame viewers: --delay must be from 0 to 60 seconds\n";
    return 2;
  }
  Feed feed;
  std::string error;
  std::string path = args.Get("--feed", engine::Content::DefaultDirectory() + "/live/viewers.jsonl");
  if (!ReadFeed(path, feed, error)) {
    std::cerr << "citygame viewers: " << error << "\n";
    return 1;
  }
  if (args.Has("--host")) {
    std::string host = args.Get("--host");
    if (host.empty() || host.size() > services::LiveFeedParser::kMaxIdBytes) {
      std::cerr << "citygame viewers: --host must have 1 to 64 bytes\n";
      return 2;
    }
    // The feed's room belongs to the feed's host, so another host drops it and gets one from
    // RoomOf; naming the same host keeps it.
    if (host != feed.host) feed.room.clear();
    feed.host = host;
  }
  if (feed.room.empty()) feed.room = RoomOf(feed.host);

  Server server(feed, delay, args.Has("--quiet"));
  if (!server.Listen(uint16_t(port), error)) {
    std::cerr << "citygame viewers: " << error << "\n";
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  server.Run();
  // Printed after Listen has succeeded and flushed by endl, so a script waiting for this line can
  // connect at once and learn the port chosen for --port 0.
  std::cout << "viewers listening on 127.0.0.1:" << server.port() << std::endl;
  std::cout << "viewers: host '" << feed.host << "', room " << feed.room << ", " << feed.lines.size()
            << " lines in the feed" << std::endl;
  // Lines typed on the input go out as they come; the input ending changes nothing.
  std::thread input([&server] {
    std::string line;
    while (!gStop && std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) server.Push(line);
    }
  });
  // Detached because getline may block for as long as the input stays open; a join would keep the
  // tool from stopping.
  input.detach();
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.Stop();
  std::cout << "viewers stopped" << std::endl;
  return 0;
}

Command kViewers("viewers", "viewers --port N [--feed FILE] [--host NAME] [--delay S] [--quiet]", Viewers);

}  // namespace
}  // namespace citygame
