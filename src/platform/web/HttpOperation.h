#pragma once
// One HTTP exchange on the web library's I/O thread (Boost.Beast inside the
// .cpp): resolve, connect, TLS with certificate and host checks, send, read.
// The whole exchange has one deadline.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/Url.h"

namespace web {

enum class Result { InProgress, Success, ConnectionError, ProtocolError, DataProcessingError };
const char* ResultName(Result r);

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpInput {
  std::string method = "GET";
  Url url;
  Headers headers;
  std::string body;
  double timeoutSeconds = 30;
  size_t maxResponseBytes = 8 * 1024 * 1024;
  std::string extraCaPem;  // trusted besides the system's roots
};

struct HttpOutput {
  Result result = Result::InProgress;
  long responseCode = 0;
  std::string error;
  Headers headers;
  std::vector<uint8_t> body;
};

class HttpOperation {
 public:
  // `done` runs once, on the I/O thread.
  static std::shared_ptr<HttpOperation> Start(HttpInput in, std::function<void(HttpOutput)> done);
  virtual ~HttpOperation() = default;
  // Ends the exchange as a connection error "Request aborted" (unless it has ended).
  virtual void Cancel() = 0;
};

}  // namespace web
