/*
 * Forwards to the client's inbox and holds no queue of its own, so Enqueue and a queue() handed to
 * another thread feed the same list.
 */
#include "frontend/MainThreadDispatcher.h"

#include "platform/engine/Client.h"
#include "platform/engine/ClientInstance.h"

namespace frontend {

MainThreadDispatcher* MainThreadDispatcher::Instance() {
  return engine::ClientInstanceOrCreate<MainThreadDispatcher>("MainThreadDispatcher");
}

void MainThreadDispatcher::Enqueue(Action action) { client().inbox().Enqueue(std::move(action)); }

const std::shared_ptr<MainThreadDispatcher::Queue>& MainThreadDispatcher::queue() const { return client().inboxPtr(); }

}  // namespace frontend
