/*
 * Turns each storage call into a session job: one lambda calls the server object, the other
 * completes the promise whose task the caller already holds.
 */
#include "platform/backend/Storage.h"

#include "platform/backend/Session.h"

namespace backend {

Storage& Storage::instance() { return Session::current().storage(); }

Task<std::string> Storage::downloadUrl(std::string objectName) {
  Promise<std::string> p;
  auto srv = session_.serverPtr();
  session_.Run([srv, name = std::move(objectName)] { return srv->DownloadUrl(name); },
               [p](Outcome<std::string> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

Task<void> Storage::putBytes(std::string objectName, std::vector<uint8_t> bytes) {
  Promise<void> p;
  auto srv = session_.serverPtr();
  // The session token is read when the call is made, not when the job runs.
  session_.Run([srv, t = session_.auth().sessionToken(), name = std::move(objectName),
                bytes = std::move(bytes)] { return srv->PutObject(t, name, bytes); },
               [p](Outcome<Nothing> r) mutable { p.complete(std::move(r)); });
  return p.task();
}

}  // namespace backend
