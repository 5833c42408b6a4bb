/*
 * Opens a client websocket on the shared I/O thread and passes its messages and its end to
 * callbacks. WebSocket chooses a plain or TLS Conn by the address; Conn resolves, connects,
 * secures and shakes hands in a chain of handlers, then reports through Session. Reading begins
 * only with StartReceiving, which needs the open state. Reads, sends and closes are posted, so the
 * queue and flags of a Conn are used on the I/O thread alone, while mu guards the callbacks and
 * the state is a shared atomic.
 */
#include "platform/web/WebSocket.h"

#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <chrono>
#include <deque>
#include <mutex>

#include "platform/engine/Client.h"
#include "platform/web/IoThread.h"
#include "platform/web/Url.h"

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// What the front object shares with the I/O thread. Handlers are cleared on
// cancel under the lock, so none runs once the owner is gone.
struct WebSocket::Session {
  virtual ~Session() = default;
  virtual void Go() = 0;
  virtual void Read() = 0;
  virtual void Shut() = 0;
  virtual void Send(std::string text) = 0;

  std::mutex mu;
  bool cancelled = false;
  std::function<void(std::string)> connected;  // "" on success
  OnMessage onMessage;
  OnEnd onEnd;

  // Taking the function out under the lock makes it run at most once. It is called unlocked
  // because it may lead to code that takes mu, such as StartReceiving.
  void Connected(std::string error) {
    std::function<void(std::string)> f;
    {
      std::lock_guard<std::mutex> lock(mu);
      f = std::move(connected);
      connected = nullptr;
    }
    if (f) f(std::move(error));
  }
  // The handler runs with mu held, so Cancel waits for it and none starts afterwards. In return it
  // must not call anything that takes mu, such as StartReceiving or the WebSocket's destructor.
  void Message(std::string m) {
    std::lock_guard<std::mutex> lock(mu);
    if (!cancelled && onMessage) onMessage(std::move(m));
  }
  // Clears both receiving callbacks, so no message follows the end, and calls onEnd without the
  // lock.
  void Ended(std::string error) {
    OnEnd f;
    {
      std::lock_guard<std::mutex> lock(mu);
      f = std::move(onEnd);
      onEnd = nullptr;
      onMessage = nullptr;
    }
    if (f) f(std::move(error));
  }
  // Only silences the callbacks; Shut is what ends the connection.
  void Cancel() {
    std::lock_guard<std::mutex> lock(mu);
    cancelled = true;
    connected = nullptr;
    onMessage = nullptr;
    onEnd = nullptr;
  }
};

namespace {

// Its handlers each hold a shared pointer, so it can finish closing after the WebSocket that made
// it is gone.
template <class Ws>
class Conn : public WebSocket::Session, public std::enable_shared_from_this<Conn<Ws>> {
 public:
  static constexpr bool kTls = !std::is_same_v<Ws, websocket::stream<beast::tcp_stream>>;

  Conn(Url url, WebSocket::Options o, std::shared_ptr<std::atomic<WebSocket::State>> state)
      : url_(std::move(url)),
        o_(std::move(o)),
        state_(std::move(state)),
        resolver_(detail::ClientIo()),
        timer_(detail::ClientIo()),
        ctx_(ssl::context::tls_client),
        ws_(MakeWs()) {}

  void Go() override {
    auto self = this->shared_from_this();
    // One deadline covers every step up to the finished handshake. A timeout of 2.5 gives 2500 ms;
    // zero or less is raised to 1 ms.
    timer_.expires_after(std::chrono::milliseconds(int64_t(std::max(0.001, o_.connectTimeout) * 1000)));
    timer_.async_wait([self](beast::error_code ec) {
      // An error means the timer was cancelled. The open_ test covers an expiry that was already
      // queued when the handshake finished.
      if (ec || self->open_) return;
      // Set before closing, so that Fail reports a timeout and not the abort that the closing
      // causes.
      self->timedOut_ = true;
      self->CloseSocket();
    });
    if constexpr (kTls) {
      if (!detail::PrepareClientTls(ctx_, ws_.next_layer(), url_.host, o_.extraCaPem))
        return Fail("The extra certificate authority could not be read");
    }
    resolver_.async_resolve(url_.host, std::to_string(url_.port),
                            [self](beast::error_code ec, tcp::resolver::results_type r) {
                              if (ec) return self->Fail("Cannot resolve destination host", ec);
                              beast::get_lowest_layer(self->ws_).async_connect(
                                  r, [self](beast::error_code ec2, tcp::endpoint) {
                                    if (ec2) return self->Fail("Cannot connect to destination host", ec2);
                                    self->Secure();
                                  });
                            });
  }

  void Read() override {
    auto self = this->shared_from_this();
    asio::post(detail::ClientIo(), [self] { self->ReadNext(); });
  }

  void Send(std::string text) override {
    auto self = this->shared_from_this();
    asio::post(detail::ClientIo(), [self, text = std::move(text)]() mutable {
      // open_ stays true after the connection ends; a write then fails and its handler empties the
      // queue.
      if (!self->open_) return;
      self->out_.push_back(std::move(text));
      if (self->out_.size() == 1) self->WriteNext();
    });
  }

  void Shut() override {
    auto self = this->shared_from_this();
    asio::post(detail::ClientIo(), [self] {
      self->timer_.cancel();
      // Before the handshake is done there is nobody to send a close frame to. Closing the socket
      // aborts the current step, whose handler reports through Fail.
      if (!self->open_) return self->CloseSocket();
      self->ws_.async_close(websocket::close_code::normal, [self](beast::error_code) { self->CloseSocket(); });
    });
  }

 private:
  // Called from the initializer list and uses ctx_, so ctx_ must stay declared before ws_.
  Ws MakeWs() {
    if constexpr (kTls) return Ws(detail::ClientIo(), ctx_);
    else return Ws(detail::ClientIo());
  }

  void Secure() {
    auto self = this->shared_from_this();
    if constexpr (kTls) {
      ws_.next_layer().async_handshake(ssl::stream_base::client, [self](beast::error_code ec) {
        if (ec) return self->Fail("Unable to complete SSL connection", ec);
        self->Handshake();
      });
    } else {
      Handshake();
    }
  }

  void Handshake() {
    auto self = this->shared_from_this();
    ws_.read_message_max(o_.maxMessageBytes);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::user_agent, "citygame"); }));
    ws_.async_handshake(url_.hostHeader(), url_.target, [self](beast::error_code ec) {
      if (ec) return self->Fail("The websocket handshake failed", ec);
      // The timer can fire after the handshake succeeded but before this handler runs; the socket
      // is closed by then, so this counts as a timeout.
      if (self->timedOut_) return self->Fail("");
      self->timer_.cancel();
      self->open_ = true;
      // From here on the peer's silence is no error; a dead peer is found by the pings.
      self->ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      // Comes before Connected, because code resumed by it may call StartReceiving or Send at
      // once, and both require Open.
      self->state_->store(WebSocket::State::Open);
      self->Connected("");
    });
  }

  void ReadNext() {
    auto self = this->shared_from_this();
    ws_.async_read(buf_, [self](beast::error_code ec, size_t) {
      if (ec) {
        // Stored before Ended, so the end handler already sees Closed. A regular websocket close
        // gives an empty error, anything else a text.
        self->state_->store(WebSocket::State::Closed);
        if (ec == websocket::error::closed) return self->Ended("");
        if (ec == websocket::error::message_too_big)
          return self->Ended("A message was larger than " + std::to_string(self->o_.maxMessageBytes) + " bytes");
        return self->Ended(ec.message());
      }
      self->Message(beast::buffers_to_string(self->buf_.data()));
      // Without this the next message would be appended to this one.
      self->buf_.consume(self->buf_.size());
      self->ReadNext();
    });
  }

  // Ends the attempt from whichever step failed; it isn't reached once open_ is set. After a
  // timeout the step's own error is replaced, since it only reflects the closed socket.
  void Fail(std::string what, beast::error_code ec = {}) {
    state_->store(WebSocket::State::Closed);
    timer_.cancel();
    CloseSocket();
    if (timedOut_) what = "Connect timeout";
    else if (ec) what += " (" + ec.message() + ")";
    Connected(what.empty() ? "Connect timeout" : what);
  }

  void WriteNext() {
    auto self = this->shared_from_this();
    ws_.text(true);
    // The buffer points into the front string, which is popped only in the handler. A deque's
    // push_back leaves existing elements in place, so Send can add texts meanwhile.
    ws_.async_write(asio::buffer(out_.front()), [self](beast::error_code ec, size_t) {
      self->out_.pop_front();
      if (ec) return self->out_.clear();
      if (!self->out_.empty()) self->WriteNext();
    });
  }

  void CloseSocket() {
    beast::error_code ec;
    // During the resolve step there is no connection yet, and closing the socket alone wouldn't
    // stop it.
    resolver_.cancel();
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  Url url_;
  WebSocket::Options o_;
  std::shared_ptr<std::atomic<WebSocket::State>> state_;
  tcp::resolver resolver_;
  asio::steady_timer timer_;
  ssl::context ctx_;
  Ws ws_;
  beast::flat_buffer buf_;
  std::deque<std::string> out_;
  bool open_ = false, timedOut_ = false;
};

}  // namespace

WebSocket::WebSocket(Options options) : options_(std::move(options)) {}

WebSocket::~WebSocket() {
  if (!session_) return;
  // Silenced first, so that the shutdown itself isn't reported to an owner being destroyed. Shut
  // only posts, so the destructor doesn't wait for the network.
  session_->Cancel();
  session_->Shut();
}

engine::Task<> WebSocket::Connect(const std::string& url) {
  engine::Promise<> promise;
  auto task = promise.task();
  // One connection per object, even if it failed. An invalid address creates no session, so
  // Connect may be called again after that.
  if (session_) {
    promise.fail(engine::Error{0, "The websocket was connected already"});
    return task;
  }
  std::shared_ptr<engine::Inbox::Ticket> ticket;
  if (auto* c = engine::Client::currentOrNull())
    ticket = std::make_shared<engine::Inbox::Ticket>(c->inbox().Expect(c->frameNumber()));
  // With a ticket the promise is settled through the client's inbox; otherwise on the thread that
  // calls this.
  auto finish = [promise, ticket](std::string error) mutable {
    auto apply = [promise, error]() mutable {
      if (error.empty()) promise.resolve();
      else promise.fail(engine::Error{0, error});
    };
    if (ticket) ticket->Post(std::move(apply));
    else apply();
  };

  std::string text = url, why;
  if (text.rfind("wss://", 0) == 0) text = "https://" + text.substr(6);
  else if (text.rfind("ws://", 0) == 0) text = "http://" + text.substr(5);
  else text = "?";
  auto parsed = Url::Parse(text, why);
  if (!parsed) {
    state_->store(State::Closed);
    finish("Invalid address: " + (text == "?" ? std::string("not a ws:// or wss:// address") : why));
    return task;
  }
  state_->store(State::Connecting);
  if (parsed->tls) session_ = std::make_shared<Conn<websocket::stream<beast::ssl_stream<beast::tcp_stream>>>>(
                       *parsed, options_, state_);
  else session_ = std::make_shared<Conn<websocket::stream<beast::tcp_stream>>>(*parsed, options_, state_);
  // Needs no lock, since the I/O thread first learns of the session from the post below.
  session_->connected = std::move(finish);
  auto s = session_;
  asio::post(detail::ClientIo(), [s] { s->Go(); });
  return task;
}

// Call it once per connection: each call starts a chain of reads, and Beast allows only one
// pending read. If the socket isn't open, onEnd runs at once on the caller's thread.
void WebSocket::StartReceiving(OnMessage onMessage, OnEnd onEnd) {
  if (!session_ || state() != State::Open) {
    if (onEnd) onEnd("The websocket is not open");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(session_->mu);
    session_->onMessage = std::move(onMessage);
    session_->onEnd = std::move(onEnd);
  }
  session_->Read();
}

// Text sent while the socket isn't open is dropped without a report.
void WebSocket::Send(std::string text) {
  if (session_ && state() == State::Open) session_->Send(std::move(text));
}

// Unlike the destructor it leaves the callbacks set, so a receiver can still hear of the end.
void WebSocket::Close() {
  if (session_) session_->Shut();
}

}  // namespace web
