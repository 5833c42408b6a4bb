/*
 * Runs one HTTP or HTTPS request as a chain of asynchronous steps on a single shared I/O thread:
 * resolve, connect, TLS handshake if needed, send, read the header, read the body. Each handler
 * holds a shared pointer to its Exchange, which keeps it alive until the last one has run. Since
 * the steps, the deadline and the posted Cancel all run on that thread, the state needs no lock.
 * Whichever way the chain ends, it goes through Finish, which calls the completion once, on the
 * I/O thread.
 */
#include "platform/web/HttpOperation.h"
#include "platform/web/IoThread.h"

// Boost 1.74 asio needs these before it in C++20.
#include <optional>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <openssl/ssl.h>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <chrono>
#include <thread>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

const char* ResultName(Result r) {
  switch (r) {
    case Result::InProgress: return "InProgress";
    case Result::Success: return "Success";
    case Result::ConnectionError: return "ConnectionError";
    case Result::ProtocolError: return "ProtocolError";
    case Result::DataProcessingError: return "DataProcessingError";
  }
  return "?";
}

namespace detail {

namespace {
// Stopped at exit.
class IoThread {
 public:
  // The work guard keeps run() from returning while no request is pending. The thread is the last
  // member, so io_ and guard_ exist before it starts.
  IoThread() : guard_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
  ~IoThread() {
    guard_.reset();
    // Makes run() return without waiting for pending requests, whose completions are then not
    // called.
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }
  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};
}  // namespace

asio::io_context& ClientIo() {
  // OpenSSL frees its locks at exit. Started before the thread, its clean-up is
  // queued first and so runs after the thread is joined, not under a last handler
  // still freeing a TLS context (which then waits on a freed lock for ever).
  static const bool sslReady = OPENSSL_init_ssl(0, nullptr) == 1;
  (void)sslReady;
  static IoThread t;
  return t.io_;
}

bool IsIpAddress(const std::string& host) {
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace detail

namespace {

template <class Stream>
class Exchange : public HttpOperation, public std::enable_shared_from_this<Exchange<Stream>> {
 public:
  // The member order matters: MakeStream hands ctx_ to a TLS stream, so ctx_ must be constructed
  // before stream_.
  Exchange(HttpInput in, std::function<void(HttpOutput)> done)
      : in_(std::move(in)),
        done_(std::move(done)),
        resolver_(detail::ClientIo()),
        timer_(detail::ClientIo()),
        ctx_(ssl::context::tls_client),
        stream_(MakeStream()) {}

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // object.
  void Begin() {
    auto self = this->shared_from_this();
    asio::post(detail::ClientIo(), [self] { self->Go(); });
  }

  // Only marks the request and closes its socket; the step in progress then fails or meets Halted,
  // and that reports the abort. After the finish it does nothing.
  void Cancel() override {
    auto self = this->shared_from_this();
    asio::post(detail::ClientIo(), [self] {
      if (self->finished_) return;
      self->aborted_ = true;
      self->Stop();
    });
  }

 private:
  Stream MakeStream() {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) return Stream(detail::ClientIo());
    else return Stream(detail::ClientIo(), ctx_);
  }

  void Go() {
    auto self = this->shared_from_this();
    // One deadline covers the whole exchange, not each step: 2.5 becomes 2500 ms, and zero or a
    // negative value becomes 1 ms.
    auto ms = std::chrono::milliseconds(int64_t(std::max(0.001, in_.timeoutSeconds) * 1000.0));
    timer_.expires_after(ms);
    timer_.async_wait([self](beast::error_code ec) {
      // ec is set when Finish cancels the timer; finished_ covers an expiry that was already
      // queued by then.
      if (ec || self->finished_) return;
      self->timedOut_ = true;
      self->Stop();
    });
    if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
      if (!detail::PrepareClientTls(ctx_, stream_, in_.url.host, in_.extraCaPem))
        return Finish(Result::ConnectionError, "The extra certificate authority could not be read");
    }
    resolver_.async_resolve(in_.url.host, std::to_string(in_.url.port),
                            [self](beast::error_code ec, tcp::resolver::results_type results) {
                              if (ec) return self->Failed(ec, "Cannot resolve destination host");
                              self->Connect(results);
                            });
  }

  // A step that finished just before an abort or the deadline must not carry on.
  bool Halted() {
    if (!aborted_ && !timedOut_) return false;
    // The empty arguments are not used: with either flag set, Failed picks its own text.
    Failed(beast::error_code(), "");
    return true;
  }

  void Connect(const tcp::resolver::results_type& results) {
    if (Halted()) return;
    auto self = this->shared_from_this();
    beast::get_lowest_layer(stream_).async_connect(results, [self](beast::error_code ec, tcp::endpoint) {
      if (ec) return self->Failed(ec, "Cannot connect to destination host");
      if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
        self->Send();
      } else {
        self->stream_.async_handshake(ssl::stream_base::client, [self](beast::error_code hec) {
          if (hec) return self->Failed(hec, "Unable to complete SSL connection");
          self->Send();
        });
      }
    });
  }

  void Send() {
    if (Halted()) return;
    auto self = this->shared_from_this();
    auto verb = http::string_to_verb(in_.method);
    // A method name Beast does not know is sent as GET.
    req_.method(verb == http::verb::unknown ? http::verb::get : verb);
    req_.target(in_.url.target);
    req_.version(11);
    req_.set(http::field::host, in_.url.hostHeader());
    req_.set(http::field::user_agent, "citygame");
    req_.set(http::field::connection, "close");
    // Set after the defaults, so a caller's header replaces one of the same name.
    for (auto& [k, v] : in_.headers) req_.set(k, v);
    if (!in_.body.empty() || req_.method() == http::verb::post) req_.body() = in_.body;
    // Derives the length header from the body, so it must come after the body is set.
    req_.prepare_payload();
    http::async_write(stream_, req_, [self](beast::error_code ec, size_t) {
      if (ec) return self->Failed(ec, "Cannot send the request");
      self->Receive();
    });
  }

  void Receive() {
    if (Halted()) return;
    auto self = this->shared_from_this();
    parser_.emplace();
    parser_->header_limit(64 * 1024);
    parser_->body_limit(in_.maxResponseBytes);
    // The header first: Beast 1.74 loses its own body-limit error for a declared
    // Content-Length when it reads the whole message in one go.
    http::async_read_header(stream_, buffer_, *parser_, [self](beast::error_code ec, size_t) {
      if (ec) return self->ReadFailed(ec);
      if (self->Halted()) return;
      // A declared length over the limit is refused before the rest of the body is read. Without
      // one, as in a chunked response, the parser's body_limit stops the read.
      auto length = self->parser_->content_length();
      if (length && *length > self->in_.maxResponseBytes) return self->ReadFailed(http::error::body_limit);
      // A response without a body is complete after its header, so there is nothing more to read.
      if (self->parser_->is_done()) return self->Received();
      http::async_read(self->stream_, self->buffer_, *self->parser_, [self](beast::error_code ec2, size_t) {
        if (ec2) return self->ReadFailed(ec2);
        self->Received();
      });
    });
  }

  void ReadFailed(beast::error_code ec) {
    if (timedOut_ || aborted_) return Failed(ec, "");
    if (ec == http::error::body_limit || ec == http::error::buffer_overflow)
      return Finish(Result::DataProcessingError,
                    "The download is larger than " + std::to_string(in_.maxResponseBytes) + " bytes");
    // bad_version serves only to get at Beast's HTTP error category. end_of_stream and
    // partial_message belong to it too, but mean a closed connection rather than malformed data,
    // so they are sorted out next.
    bool parseError = ec.category() == http::make_error_code(http::error::bad_version).category();
    if (!parseError || ec == http::error::end_of_stream || ec == http::error::partial_message)
      return Failed(ec, "The connection closed before the response was complete");
    return Finish(Result::ProtocolError, "Malformed HTTP response");
  }

  void Received() {
    if (Halted()) return;
    auto& res = parser_->get();
    out_.responseCode = long(res.result_int());
    for (auto& f : res) out_.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    out_.body = std::move(res.body());
    // From 400 up the result is ProtocolError with a text such as "HTTP/1.1 404 Not Found", and
    // headers and body are still delivered. Lower codes, redirects included, count as Success and
    // are not followed here.
    if (out_.responseCode >= 400) {
      std::string reason(res.reason());
      return Finish(Result::ProtocolError,
                    "HTTP/1.1 " + std::to_string(out_.responseCode) + (reason.empty() ? "" : " " + reason));
    }
    Finish(Result::Success, "");
  }

  // The flags come before ec, because closing the socket makes the pending step fail with an error
  // that would hide the real reason. An abort wins over a timeout.
  void Failed(beast::error_code ec, const std::string& what) {
    if (aborted_) return Finish(Result::ConnectionError, "Request aborted");
    if (timedOut_) return Finish(Result::ConnectionError, "Request timeout");
    Finish(Result::ConnectionError, what + " (" + ec.message() + ")");
  }

  // Cancels the lookup and closes the socket, so pending operations complete with an error and
  // their handlers let go of the Exchange. The close error is ignored.
  void Stop() {
    beast::error_code ec;
    resolver_.cancel();
    beast::get_lowest_layer(stream_).socket().close(ec);
  }

  void Finish(Result r, std::string error) {
    // Several paths can arrive here, such as a late handler after a timeout; only the first
    // counts.
    if (finished_) return;
    finished_ = true;
    timer_.cancel();
    Stop();
    out_.result = r;
    out_.error = std::move(error);
    // A partial body is not handed out, but the body of an error response is kept.
    if (r != Result::Success && r != Result::ProtocolError) out_.body.clear();
    // Moved out first, so the Exchange no longer holds the callback or what it captured, even if
    // the caller keeps the operation.
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done(std::move(out_));
  }

  HttpInput in_;
  std::function<void(HttpOutput)> done_;
  tcp::resolver resolver_;
  asio::steady_timer timer_;
  ssl::context ctx_;
  Stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> req_;
  std::optional<http::response_parser<http::vector_body<uint8_t>>> parser_;
  HttpOutput out_;
  bool finished_ = false, timedOut_ = false, aborted_ = false;
};

}  // namespace

// The stream type is chosen once, by the address. Begin only posts, so done does not run inside
// this call, though the I/O thread may run it before the caller has the returned pointer.
std::shared_ptr<HttpOperation> HttpOperation::Start(HttpInput in, std::function<void(HttpOutput)> done) {
  if (in.url.tls) {
    auto op = std::make_shared<Exchange<beast::ssl_stream<beast::tcp_stream>>>(std::move(in), std::move(done));
    op->Begin();
    return op;
  }
  auto op = std::make_shared<Exchange<beast::tcp_stream>>(std::move(in), std::move(done));
  op->Begin();
  return op;
}

}  // namespace web
