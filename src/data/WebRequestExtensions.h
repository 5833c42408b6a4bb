#pragma once
#include <memory>

#include "platform/backend/Task.h"
#include "platform/web/WebRequest.h"

namespace data {

// Makes a web request awaitable: the task completes with the same request
// once it has finished, whatever the outcome, on the main thread of the
// client that sent it.
class WebRequestExtensions {
 public:
  WebRequestExtensions() = delete;
  // A null request fails the task at once (an argument error naming "webRequest"); nothing is sent.
  static backend::Task<std::shared_ptr<web::WebRequest>> SendWebRequestAsync(std::shared_ptr<web::WebRequest> webRequest);
};

}  // namespace data
