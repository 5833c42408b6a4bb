#pragma once
// An HTTP request of the game: GET, POST with a raw body, or a texture
// download. It runs on the web library's I/O thread and completes on a later
// frame of the client that sent it (with no client current, on the I/O
// thread). Destroying a running request aborts it.
//
//   auto req = web::WebRequest::GetTexture(url);
//   req->SendWebRequest();
//   co_await *req;                       // resumed once it completes
//   if (req->result() == web::Result::Success) use(req->texture());
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Event.h"
#include "platform/engine/Task.h"
#include "platform/engine/Texture2D.h"
#include "platform/web/HttpOperation.h"

namespace web {

class WebRequest : public std::enable_shared_from_this<WebRequest> {
  struct Token {};

 public:
  enum class Download { Buffer, Texture };

  static std::shared_ptr<WebRequest> Get(std::string url);
  static std::shared_ptr<WebRequest> Post(std::string url, std::string body, std::string contentType);
  // A GET whose body is decoded as a PNG into texture(); an undecodable body is a DataProcessingError.
  static std::shared_ptr<WebRequest> GetTexture(std::string url);

  // Made by the factories above only: a running exchange holds it weakly.
  WebRequest(Token, std::string method, std::string url, Download kind);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // Settings; change them before sending.
  double timeout = 30;                       // seconds for the whole exchange
  size_t maxResponseBytes = 8 * 1024 * 1024; // a larger body is a DataProcessingError
  int maxTextureSide = 4096;
  int64_t maxTexturePixels = 16 * 1024 * 1024;
  std::string extraCaPem;                    // trusted for TLS besides the system's roots
  void SetRequestHeader(std::string name, std::string value);

  // Sends once; a second call does nothing.
  void SendWebRequest();
  void Abort();

  bool isDone() const { return done_.load(std::memory_order_acquire); }
  bool done() const { return isDone(); }
  bool sent() const { return sent_; }
  Result result() const;
  long responseCode() const;
  // Empty on success; for a ProtocolError "HTTP/1.1 404 Not Found".
  std::string error() const;
  const std::vector<uint8_t>& data() const { return body_; }
  std::string text() const { return std::string(body_.begin(), body_.end()); }
  engine::TexturePtr texture() const { return texture_; }
  std::string GetResponseHeader(std::string_view name) const;
  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }

  // Completes with the request: failed (the error text, the response code) unless the result is Success.
  engine::Task<> task() const { return promise_.task(); }
  // Runs on completion, on the thread that completes it (the main thread when sent inside a frame).
  [[nodiscard]] engine::Subscription onCompleted(std::function<void()> fn) { return completed_.Subscribe(std::move(fn)); }

 private:
  void Apply(HttpOutput out);

  std::string method_, url_;
  Download kind_;
  Headers headers_;
  std::string body_out_;
  bool sent_ = false;
  std::atomic<bool> done_{false};
  Result result_ = Result::InProgress;
  long code_ = 0;
  std::string error_;
  Headers responseHeaders_;
  std::vector<uint8_t> body_;
  engine::TexturePtr texture_;
  engine::Event<> completed_;
  engine::Promise<> promise_;
  std::shared_ptr<HttpOperation> op_;
};

// A request that blocks the calling thread until it ends; for tools and
// background threads, never a client's frame.
HttpOutput FetchBlocking(const std::string& method, const std::string& url, const std::string& body = "",
                         const std::string& contentType = "", double timeoutSeconds = 30,
                         size_t maxResponseBytes = 8 * 1024 * 1024, const std::string& extraCaPem = "");

}  // namespace web
