/*
 * Accepts TCP connections on one background thread, reads a single request from each, passes it to
 * the caller's handler and closes after the answer. Start binds the port, queues the first accept
 * and launches the thread; after that Accept re-arms itself. A Connection lives as long as its
 * pending read or write holds it, and its destructor gives its slot back to the shared Gate, which
 * wakes accepting if it had paused at the cap. Stop ends the loop and joins the thread before it
 * takes the shared parts apart.
 */
#include "platform/backend/HttpEndpoint.h"

// Boost 1.74 asio needs these before it in C++20.
#include <optional>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpEndpoint::Response HttpEndpoint::Response::Text(int status, const std::string& text) {
  Response r;
  r.status = status;
  r.body.assign(text.begin(), text.end());
  return r;
}

namespace {

// Open connections, against the cap. Touched on the endpoint's thread only.
struct Gate {
  size_t open = 0;
  size_t max = 64;
  bool waiting = false;         // accepting paused at the cap
  std::function<void()> resume;  // posts the next accept
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket s, const HttpEndpoint::Handler& h, std::weak_ptr<Gate> gate)
      : stream_(std::move(s)), handler_(h), gate_(std::move(gate)) {}
  ~Connection() {
    if (auto g = gate_.lock()) {
      --g->open;
      // With max 2, the second connection pauses accepting; the first to end takes open from 2 to
      // 1 and resumes it once, since waiting is cleared first.
      if (g->waiting) {
        g->waiting = false;
        g->resume();
      }
    }
  }

  void Run() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(4 * 1024);
    // One deadline covers the whole request, so a peer that sends a byte now and then is still cut
    // off after ten seconds.
    stream_.expires_after(std::chrono::seconds(10));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

 private:
  void OnRead(beast::error_code ec) {
    // A peer that hung up or went quiet gets nothing; one that sent something
    // that is not a request within the limits is told so.
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
        ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
      return Close();
    if (ec) return Answer(HttpEndpoint::Response::Text(400, "Bad request\n"), false);
    auto& req = parser_->get();
    HttpEndpoint::Response r;
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      r = HttpEndpoint::Response::Text(405, "Method not allowed\n");
    } else {
      // An exception leaving here would escape io.run() and end the process with its thread, so it
      // becomes a 500.
      try {
        r = handler_(HttpEndpoint::Request{std::string(req.method_string()), std::string(req.target())});
      } catch (...) {
        r = HttpEndpoint::Response::Text(500, "Internal error\n");
      }
    }
    Answer(std::move(r), req.method() == http::verb::head);
  }

  void Answer(HttpEndpoint::Response r, bool head) {
    res_.result(http::int_to_status(unsigned(r.status)));
    res_.version(11);
    res_.set(http::field::server, "citygame-backend");
    res_.set(http::field::content_type, r.contentType);
    res_.set(http::field::cache_control, "no-store");
    res_.keep_alive(false);
    if (!head) res_.body() = std::move(r.body);
    // Derives Content-Length from the body as it stands, so it must come after the body is set.
    res_.prepare_payload();
    stream_.expires_after(std::chrono::seconds(10));
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code, size_t) { self->Close(); });
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  const HttpEndpoint::Handler& handler_;
  std::weak_ptr<Gate> gate_;
  beast::flat_buffer buffer_;
  // The empty_body parser refuses a request that carries body bytes, which then ends in the 400
  // answer.
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::response<http::vector_body<uint8_t>> res_;
};

}  // namespace

struct HttpEndpoint::Impl {
  asio::io_context io{1};
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> backoff;
  std::shared_ptr<Gate> gate;
  std::thread thread;
  Handler handler;
  std::string host;
  uint16_t port = 0;
  bool running = false;
  std::atomic<uint64_t> acceptFailures{0};

  void Accept() {
    if (gate->open >= gate->max) {
      gate->waiting = true;  // a closing connection resumes
      return;
    }
    acceptor->async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket s) {
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
        // Out of descriptors (or any other failure): try again a little later
        // instead of at once, which would only spin.
        ++acceptFailures;
        backoff->expires_after(std::chrono::milliseconds(100));
        backoff->async_wait([this](beast::error_code e) {
          if (!e && acceptor->is_open()) Accept();
        });
        return;
      }
      // Counted before the connection exists, because its destructor counts down in turn.
      ++gate->open;
      std::make_shared<Connection>(std::move(s), handler, gate)->Run();
      Accept();
    });
  }
};

HttpEndpoint::HttpEndpoint() : impl_(std::make_unique<Impl>()) {}
HttpEndpoint::~HttpEndpoint() { Stop(); }

bool HttpEndpoint::Start(const std::string& host, uint16_t port, size_t maxConnections, Handler handler,
                         std::string& why) {
  // A second call while running changes nothing and ignores its arguments.
  if (impl_->running) return true;
  beast::error_code ec;
  auto addr = asio::ip::make_address(host, ec);
  if (ec) {
    why = "bad listen address";
    return false;
  }
  impl_->handler = std::move(handler);
  impl_->acceptor.emplace(impl_->io);
  tcp::endpoint ep(addr, port);
  impl_->acceptor->open(ep.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec keeps the first failure.
  if (!ec) impl_->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor->bind(ep, ec);
  if (!ec) impl_->acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    why = ec.message();
    impl_->acceptor.reset();
    return false;
  }
  impl_->host = host;
  // Read back from the socket, since port 0 lets the system choose.
  impl_->port = impl_->acceptor->local_endpoint().port();
  impl_->backoff.emplace(impl_->io);
  impl_->gate = std::make_shared<Gate>();
  // A cap of 0 would pause accepting with no open connection left to resume it.
  impl_->gate->max = std::max<size_t>(1, maxConnections);
  // Posted, not called, because it fires inside a Connection's destructor.
  impl_->gate->resume = [impl = impl_.get()] { asio::post(impl->io, [impl] { impl->Accept(); }); };
  impl_->running = true;
  // Must be queued before the thread starts: io.run() returns at once when it has no work.
  impl_->Accept();
  impl_->thread = std::thread([this] { impl_->io.run(); });
  return true;
}

// Must not be called from the handler, which runs on the thread joined here.
void HttpEndpoint::Stop() {
  if (!impl_->running) return;
  asio::post(impl_->io, [this] {
    beast::error_code ec;
    impl_->acceptor->close(ec);
  });
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->gate.reset();  // connections dropped with the io context no longer report back
  impl_->backoff.reset();
  impl_->acceptor.reset();
  impl_->running = false;
}

bool HttpEndpoint::running() const { return impl_->running; }
uint16_t HttpEndpoint::port() const { return impl_->port; }
const std::string& HttpEndpoint::host() const { return impl_->host; }
uint64_t HttpEndpoint::acceptFailures() const { return impl_->acceptFailures; }

}  // namespace backend
