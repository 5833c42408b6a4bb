/*
 * Serves one request per connection on a single thread that runs the Impl's io_context. Accept
 * wraps a new connection in an HttpConn, which reads one request and either answers it and shuts
 * the socket down or, for a websocket upgrade, moves its stream into a WsConn. A WsConn stays in
 * the sockets set until it fails or falls too far behind, and BroadcastNow hands the same shared
 * string to each member. While the server runs, the set and the connections belong to that thread,
 * so they need no lock; Broadcast gets there by posting.
 */
#include "platform/web/RelayServer.h"

#include <optional>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <set>
#include <thread>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {
// One budget for TLS handshake, request and response together: Start sets it once and nothing
// renews it. A websocket turns it off.
constexpr auto kRequestTimeout = std::chrono::seconds(10);

// Lets one set hold plain and TLS connections side by side, as WsConn is a different type for
// each.
struct Socket {
  virtual ~Socket() = default;
  virtual void Send(std::shared_ptr<const std::string> text) = 0;
};
}  // namespace

// Connections hold a plain pointer to it: their handlers run on its thread
// only, and those still pending when it goes are destroyed with its
// io_context, which closes their sockets. A shared pointer back would make
// a cycle through the io_context and keep every socket open after shutdown.
struct RelayServer::Impl {
  Options o;
  Check check;
  std::optional<ssl::context> sslCtx;  // before io: the streams in pending handlers go first
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;
  // This and the failure text are written by the constructor alone, so other threads may read them
  // without a lock.
  bool ok = false;
  std::string failure;
  std::set<std::shared_ptr<Socket>> sockets;  // server thread only
  // Mirrors sockets.size() for openSockets(), whose callers may be on other threads and must not
  // touch the set.
  std::atomic<size_t> open{0};

  void Accept();
  void BroadcastNow(std::shared_ptr<const std::string> text) {
    // Copied: a send that drops its socket edits the set.
    auto all = sockets;
    for (auto& s : all) s->Send(text);
  }
  void Add(std::shared_ptr<Socket> s) {
    sockets.insert(std::move(s));
    open = sockets.size();
  }
  // Erasing an absent socket does nothing, so a connection may report its end more than once.
  void Remove(const std::shared_ptr<Socket>& s) {
    sockets.erase(s);
    open = sockets.size();
  }
};

namespace {

// Each pending handler holds a shared pointer, so the object outlives its removal from the set
// until the last handler has run.
template <class Next>
class WsConn : public Socket, public std::enable_shared_from_this<WsConn<Next>> {
 public:
  WsConn(RelayServer::Impl* srv, Next&& next) : srv_(srv), ws_(std::move(next)) {}

  void Accept(http::request<http::string_body> req) {
    auto self = this->shared_from_this();
    // The stream still carries the HTTP deadline. The websocket layer has its own timeouts, set on
    // the next line, and the two must not run together.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(4096);  // readers only read; what they send is dropped
    // Counted before the handshake ends, so nothing sent once the client sees it open is missed.
    srv_->Add(self);
    // HttpConn has already read the upgrade request, so the handshake answers that one instead of
    // reading another from the socket.
    ws_.async_accept(req, [self](beast::error_code ec) {
      if (ec) return self->Gone();
      self->accepted_ = true;
      // Texts sent during the handshake were only queued; their writing starts here.
      if (!self->queue_.empty()) self->Write();
      self->Read();
    });
  }

  void Send(std::shared_ptr<const std::string> text) override {
    if (dropped_) return;
    queued_ += text->size();
    queue_.push_back(std::move(text));
    // The text being written still counts. With a limit of 1048576, 1000000 bytes queued and a new
    // text of 60000, the sum is 1060000 and the socket is dropped.
    if (queued_ > srv_->o.maxQueuedBytes) return Drop();
    // A size of 1 means no write was running, so one starts here. Otherwise the running write's
    // handler takes the next text, as Beast allows one write at a time.
    if (accepted_ && queue_.size() == 1) Write();
  }

 private:
  void Read() {
    auto self = this->shared_from_this();
    // A read stays pending although the data is unused: reading is what handles the client's pings
    // and close frames and notices that it has left.
    ws_.async_read(buf_, [self](beast::error_code ec, size_t) {
      self->buf_.consume(self->buf_.size());
      if (ec) return self->Gone();
      self->Read();
    });
  }
  void Write() {
    auto self = this->shared_from_this();
    ws_.text(true);
    ws_.async_write(asio::buffer(*queue_.front()), [self](beast::error_code ec, size_t) {
      if (ec) return self->Gone();
      self->queued_ -= self->queue_.front()->size();
      self->queue_.pop_front();
      if (!self->queue_.empty()) self->Write();
    });
  }
  // Closes the TCP socket without a close frame, which would have to wait behind the unread data.
  // Pending operations then fail and call Gone again, which is harmless.
  void Drop() {
    dropped_ = true;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().close(ec);
    Gone();
  }
  void Gone() {
    dropped_ = true;
    queue_.clear();
    srv_->Remove(this->shared_from_this());
  }

  RelayServer::Impl* srv_;
  websocket::stream<Next> ws_;
  beast::flat_buffer buf_;
  std::deque<std::shared_ptr<const std::string>> queue_;
  size_t queued_ = 0;
  bool dropped_ = false, accepted_ = false;
};

// Only its pending handlers own it: a handler that returns without starting another operation lets
// the connection go, and the socket closes with it.
template <class Stream>
class HttpConn : public std::enable_shared_from_this<HttpConn<Stream>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

  template <class... A>
  HttpConn(RelayServer::Impl* srv, A&&... a) : srv_(srv), stream_(std::forward<A>(a)...) {}

  void Start() {
    auto self = this->shared_from_this();
    beast::get_lowest_layer(stream_).expires_after(kRequestTimeout);
    if constexpr (kTls) {
      stream_.async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
        if (!ec) self->Read();
      });
    } else {
      Read();
    }
  }

 private:
  void Read() {
    auto self = this->shared_from_this();
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(srv_->o.maxBodyBytes);
    http::async_read(stream_, buf_, *parser_, [self](beast::error_code ec, size_t) { self->OnRead(ec); });
  }

  void OnRead(beast::error_code ec) {
    // The one read error that gets an answer; after the others the connection simply ends.
    if (ec == http::error::body_limit) return Respond(http::status::payload_too_large, "too large");
    if (ec) return;
    auto req = parser_->release();
    // Compared whole, query included, so "/ws-chat?a=1" is not found.
    const std::string target(req.target());
    if (websocket::is_upgrade(req)) {
      if (target != "/ws-chat") return Respond(http::status::not_found, "not found");
      // Sockets still in their handshake count too, because WsConn::Accept adds itself to the set
      // first.
      if (srv_->sockets.size() >= srv_->o.maxSockets) return Respond(http::status::service_unavailable, "full");
      auto ws = std::make_shared<WsConn<Stream>>(srv_, std::move(stream_));
      ws->Accept(std::move(req));
      return;
    }
    if (target != "/send-message") return Respond(http::status::not_found, "not found");
    if (req.method() != http::verb::post) return Respond(http::status::method_not_allowed, "POST only");
    RelayServer::Post post{std::string(req[http::field::authorization]), std::string(req[http::field::content_type]),
                           std::move(req.body())};
    // Runs inline, so accepting, reading and writing all wait until the check returns. Without a
    // check each post gets a 403.
    RelayServer::Verdict v = srv_->check ? srv_->check(post) : RelayServer::Verdict{403, "", "refused"};
    // The text alone decides, not the status: a check that refuses a post must leave broadcast
    // empty.
    if (!v.broadcast.empty()) srv_->BroadcastNow(std::make_shared<const std::string>(std::move(v.broadcast)));
    Respond(http::int_to_status(unsigned(v.status)), std::move(v.reply));
  }

  void Respond(http::status status, std::string body) {
    auto self = this->shared_from_this();
    // Kept in a member because the message must live until the asynchronous write ends.
    res_.emplace(status, 11);
    res_->set(http::field::content_type, "text/plain; charset=utf-8");
    res_->keep_alive(false);
    res_->body() = std::move(body);
    // Derives Content-Length from the body, so it must follow the assignment above.
    res_->prepare_payload();
    http::async_write(stream_, *res_, [self](beast::error_code, size_t) {
      beast::error_code ec;
      beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_both, ec);
    });
  }

  RelayServer::Impl* srv_;
  Stream stream_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::string_body>> res_;
};

}  // namespace

void RelayServer::Impl::Accept() {
  acceptor.async_accept(io, [this](beast::error_code ec, tcp::socket sock) {
    // Closing the acceptor aborts a pending accept. The second test catches one that had already
    // succeeded when the acceptor was closed.
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      if (sslCtx) {
        std::make_shared<HttpConn<beast::ssl_stream<beast::tcp_stream>>>(this, std::move(sock), *sslCtx)->Start();
      } else {
        std::make_shared<HttpConn<beast::tcp_stream>>(this, std::move(sock))->Start();
      }
    }
    // Also reached after a failed accept, so one bad connection doesn't stop the server.
    Accept();
  });
}

// Doesn't report bad settings by throwing: it leaves ok false with a reason and starts no thread.
// Listening begins before the thread does, so port() is valid as soon as a successful constructor
// returns.
RelayServer::RelayServer(Options options, Check check) : impl_(std::make_unique<Impl>()) {
  impl_->o = std::move(options);
  impl_->check = std::move(check);
  beast::error_code ec;
  // Either one selects TLS, so a certificate without its key ends in a failure rather than in
  // plain HTTP.
  if (!impl_->o.certPem.empty() || !impl_->o.keyPem.empty()) {
    impl_->sslCtx.emplace(ssl::context::tls_server);
    impl_->sslCtx->use_certificate_chain(asio::buffer(impl_->o.certPem), ec);
    if (!ec) impl_->sslCtx->use_private_key(asio::buffer(impl_->o.keyPem), ssl::context::pem, ec);
    if (ec) {
      impl_->failure = "The certificate or its key could not be read (" + ec.message() + ")";
      return;
    }
  }
  auto addr = asio::ip::make_address(impl_->o.bindAddress, ec);
  if (ec) {
    impl_->failure = "Not an address: " + impl_->o.bindAddress;
    return;
  }
  tcp::endpoint ep(addr, impl_->o.port);
  impl_->acceptor.open(ep.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec keeps the first error for the message.
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    impl_->failure = "Cannot listen on " + impl_->o.bindAddress + ":" + std::to_string(impl_->o.port) + " (" +
                     ec.message() + ")";
    return;
  }
  impl_->ok = true;
  // Must precede run(), which would return at once if it found no work.
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

RelayServer::~RelayServer() {
  if (impl_->thread.joinable()) {
    // Posted because the acceptor and the set belong to the server thread. stop() makes run()
    // return even with handlers pending. The destructor must not run on that thread, such as from
    // the check, since it would join itself.
    asio::post(impl_->io, [impl = impl_.get()] {
      beast::error_code ec;
      impl->acceptor.close(ec);
      impl->sockets.clear();
      impl->io.stop();
    });
    impl_->thread.join();
  }
}

bool RelayServer::ok() const { return impl_->ok; }
const std::string& RelayServer::failure() const { return impl_->failure; }
// With port 0 in the options the system picks one, so the acceptor is asked for the real number.
uint16_t RelayServer::port() const { return impl_->ok ? impl_->acceptor.local_endpoint().port() : 0; }
bool RelayServer::tls() const { return impl_->sslCtx.has_value(); }
size_t RelayServer::openSockets() const { return impl_->open.load(); }

// Returns before anything is sent. If the server failed to start, no thread runs the posted
// handler and the text is never sent.
void RelayServer::Broadcast(std::string text) {
  auto msg = std::make_shared<const std::string>(std::move(text));
  asio::post(impl_->io, [impl = impl_.get(), msg] { impl->BroadcastNow(msg); });
}

}  // namespace web
