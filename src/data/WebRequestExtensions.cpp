/*
 * Turns a request's completion event into a task, answering at once for a null or finished request
 * and otherwise subscribing before it sends.
 */
#include "data/WebRequestExtensions.h"

namespace data {

backend::Task<std::shared_ptr<web::WebRequest>> WebRequestExtensions::SendWebRequestAsync(
    std::shared_ptr<web::WebRequest> webRequest) {
  backend::Promise<std::shared_ptr<web::WebRequest>> promise;
  if (!webRequest) {
    promise.fail({backend::InvalidData, "Value cannot be null. Parameter name: webRequest"});
    return promise.task();
  }
  if (webRequest->isDone()) {
    promise.resolve(webRequest);
    return promise.task();
  }
  // The subscription keeps the request until it has finished, then lets both go.
  auto holder = std::make_shared<engine::Subscription>();
  *holder = webRequest->onCompleted([promise, webRequest, holder]() mutable {
    promise.resolve(webRequest);
    holder->Reset();
  });
  // Sent only after the subscription exists, so a completion raised during this call is not
  // missed.
  webRequest->SendWebRequest();
  return promise.task();
}

}  // namespace data
