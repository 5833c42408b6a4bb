#pragma once
// Outside services of a phone (rewarded ads, the store's update check, an
// internet-radio stream, a live-stream viewer feed, ...) follow one pattern:
//
//   1. an interface the game talks to, with results that arrive later as
//      engine tasks or through the client's inbox;
//   2. a local implementation that a test (or a headless run) steers by hand;
//   3. registration per client: whoever builds a phone provides the
//      implementation, game code asks the current client for the interface.
//
//   struct UpdateService { virtual ~UpdateService() = default;
//                          virtual engine::Task<bool> updateAvailable() = 0; };
//   services::Provide<UpdateService>(phone, std::make_shared<LocalUpdateService>());
//   UpdateService* s = services::Find<UpdateService>();   // the current client's
//
// A phone without one gets a logged error naming the interface, and game code
// carries on without the service.
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/engine/Client.h"

namespace services {

namespace detail {
void ReportMissing(const char* what);
// The slot a client keeps for interface I (its services are keyed by type).
template <class I>
struct Slot {
  std::shared_ptr<I> impl;
};
}  // namespace detail

// Gives the client this implementation of I, replacing one it had.
template <class I>
I& Provide(engine::Client& client, std::shared_ptr<I> impl) {
  client.Service<detail::Slot<I>>().impl = std::move(impl);
  return *client.Service<detail::Slot<I>>().impl;
}

// The client's implementation of I, or none.
template <class I>
I* Find(engine::Client& client) {
  auto* slot = client.FindService<detail::Slot<I>>();
  return slot ? slot->impl.get() : nullptr;
}

// The current client's implementation of I; none (logged, naming `what`) when
// it has none or no client is current.
template <class I>
I* Find(const char* what) {
  engine::Client* c = engine::Client::currentOrNull();
  I* found = c ? Find<I>(*c) : nullptr;
  if (!found) detail::ReportMissing(what);
  return found;
}

}  // namespace services
