/*
 * Runs HTTP requests through HttpOperation, either asynchronously as a WebRequest or in place with
 * FetchBlocking. A WebRequest's output reaches Apply on the I/O thread or, if a client was current
 * when it was sent, through a ticket of that client's inbox. Apply stores the outcome before it
 * sets done_, and until then result(), responseCode(), error() and GetResponseHeader() describe an
 * unfinished request.
 */
#include "platform/web/WebRequest.h"

#include <cctype>
#include <future>

#include "platform/engine/Client.h"

namespace web {

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_shared<WebRequest>(Token{}, "GET", std::move(url), Download::Buffer);
}

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, std::string body, std::string contentType) {
  auto r = std::make_shared<WebRequest>(Token{}, "POST", std::move(url), Download::Buffer);
  r->body_out_ = std::move(body);
  if (!contentType.empty()) r->SetRequestHeader("Content-Type", std::move(contentType));
  return r;
}

std::shared_ptr<WebRequest> WebRequest::GetTexture(std::string url) {
  return std::make_shared<WebRequest>(Token{}, "GET", std::move(url), Download::Texture);
}

WebRequest::WebRequest(Token, std::string method, std::string url, Download kind)
    : method_(std::move(method)), url_(std::move(url)), kind_(kind) {}

WebRequest::~WebRequest() {
  // The exchange holds the request only weakly, so this can run in the middle of one. Its late
  // output then finds no request and is discarded.
  if (op_ && !isDone()) op_->Cancel();
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  headers_.emplace_back(std::move(name), std::move(value));
}

Result WebRequest::result() const { return isDone() ? result_ : Result::InProgress; }
long WebRequest::responseCode() const { return isDone() ? code_ : 0; }
std::string WebRequest::error() const { return isDone() ? error_ : std::string(); }

// Ignores case and returns the first of several headers with the same name. An absent header and
// an unfinished request both give an empty string.
std::string WebRequest::GetResponseHeader(std::string_view name) const {
  if (!isDone()) return {};
  for (auto& [k, v] : responseHeaders_) {
    if (k.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < k.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(k[i])) == std::tolower(static_cast<unsigned char>(name[i]));
    if (same) return v;
  }
  return {};
}

void WebRequest::Apply(HttpOutput out) {
  result_ = out.result;
  code_ = out.responseCode;
  error_ = std::move(out.error);
  responseHeaders_ = std::move(out.headers);
  body_ = std::move(out.body);
  // A failed decode changes the result but not the response code, which can still be 200; the raw
  // body stays available too.
  if (kind_ == Download::Texture && result_ == Result::Success) {
    auto t = std::make_shared<engine::Texture2D>();
    if (t->LoadImage(body_, maxTextureSide, maxTexturePixels)) {
      texture_ = std::move(t);
    } else {
      result_ = Result::DataProcessingError;
      error_ = "The downloaded data is not an image within the allowed size";
    }
  }
  // Pairs with the acquire in isDone(): a thread that sees true also sees the fields written
  // above. It comes before the handlers and the promise, so code they run finds the request done.
  done_.store(true, std::memory_order_release);
  completed_.Invoke();
  if (result_ == Result::Success) promise_.resolve();
  else promise_.fail(engine::Error{int(code_), error_});
}

void WebRequest::SendWebRequest() {
  if (sent_) return;
  sent_ = true;
  // Sent inside a frame: the answer is expected in that client's inbox, on a later frame.
  std::shared_ptr<engine::Inbox::Ticket> ticket;
  if (auto* c = engine::Client::currentOrNull())
    ticket = std::make_shared<engine::Inbox::Ticket>(c->inbox().Expect(c->frameNumber()));
  // A strong reference would keep the request alive for the whole exchange, and dropping it could
  // no longer abort anything.
  std::weak_ptr<WebRequest> weak = weak_from_this();
  auto deliver = [weak](HttpOutput out) {
    // Held for the call: a completion handler may drop the last other reference.
    if (auto self = weak.lock()) self->Apply(std::move(out));
  };
  auto complete = [ticket, deliver](HttpOutput out) {
    if (!ticket) return deliver(std::move(out));
    // Through the shared pointer the const lambda can still move the output out, and copying the
    // lambda doesn't copy the body.
    auto keep = std::make_shared<HttpOutput>(std::move(out));
    ticket->Post([deliver, keep] { deliver(std::move(*keep)); });
  };

  std::string why;
  auto url = Url::Parse(url_, why);
  if (!url) {
    HttpOutput out;
    out.result = Result::ConnectionError;
    out.error = "Invalid address: " + why;
    complete(std::move(out));  // still on a later frame when a client sent it
    return;
  }
  // The settings are copied here, so later changes don't affect the running exchange.
  HttpInput in;
  in.method = method_;
  in.url = *url;
  in.headers = headers_;
  in.body = body_out_;
  in.timeoutSeconds = timeout;
  in.maxResponseBytes = maxResponseBytes;
  in.extraCaPem = extraCaPem;
  op_ = HttpOperation::Start(std::move(in), complete);
}

// Does nothing before sending or after completion. Otherwise the aborted exchange still ends
// through Apply, so completion handlers run and the task fails.
void WebRequest::Abort() {
  if (op_ && !isDone()) op_->Cancel();
}

HttpOutput FetchBlocking(const std::string& method, const std::string& url, const std::string& body,
                         const std::string& contentType, double timeoutSeconds, size_t maxResponseBytes,
                         const std::string& extraCaPem) {
  std::string why;
  auto u = Url::Parse(url, why);
  if (!u) {
    HttpOutput out;
    out.result = Result::ConnectionError;
    out.error = "Invalid address: " + why;
    return out;
  }
  HttpInput in;
  in.method = method;
  in.url = *u;
  if (!contentType.empty()) in.headers.emplace_back("Content-Type", contentType);
  in.body = body;
  in.timeoutSeconds = timeoutSeconds;
  in.maxResponseBytes = maxResponseBytes;
  in.extraCaPem = extraCaPem;
  // Shared because std::function needs a copyable callable. It is fulfilled on the I/O thread, so
  // calling FetchBlocking from that thread would wait forever.
  auto promise = std::make_shared<std::promise<HttpOutput>>();
  auto future = promise->get_future();
  auto op = HttpOperation::Start(std::move(in), [promise](HttpOutput out) { promise->set_value(std::move(out)); });
  return future.get();
}

}  // namespace web
