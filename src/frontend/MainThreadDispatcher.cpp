#include "frontend/MainThreadDispatcher.h"

#include <exception>

#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"

namespace frontend {

namespace {
// The client's one queue, made with the first dispatcher.
struct DispatchQueueSlot {
  std::shared_ptr<MainThreadDispatcher::Queue> queue = std::make_shared<MainThreadDispatcher::Queue>();
};
}  // namespace

void MainThreadDispatcher::Queue::Enqueue(Action action) {
  std::lock_guard lock(mu_);
  actions_.push_back(std::move(action));
}

size_t MainThreadDispatcher::Queue::size() const {
  std::lock_guard lock(mu_);
  return actions_.size();
}

bool MainThreadDispatcher::Queue::Pop(Action& out) {
  std::lock_guard lock(mu_);
  if (actions_.empty()) return false;
  out = std::move(actions_.front());
  actions_.pop_front();
  return true;
}

MainThreadDispatcher* MainThreadDispatcher::Instance() {
  engine::Client* c = engine::Client::currentOrNull();
  if (!c) return nullptr;
  auto& slot = c->Instance<MainThreadDispatcher>();
  if (!slot) {
    engine::GameObject* go = c->scene().CreateGameObject("MainThreadDispatcher");
    slot = &go->AddComponent<MainThreadDispatcher>();
    c->scene().DontDestroyOnLoad(go);
  }
  return slot.get();
}

void MainThreadDispatcher::Awake() { queue_ = client().Service<DispatchQueueSlot>().queue; }

void MainThreadDispatcher::Enqueue(Action action) {
  if (!queue_) {
    engine::LogError("MainThreadDispatcher: not awake yet; the action was not queued");
    return;
  }
  queue_->Enqueue(std::move(action));
}

void MainThreadDispatcher::Update() {
  if (!queue_) return;
  Action action;
  while (queue_->Pop(action)) {
    if (!action) continue;
    try {
      action();
    } catch (const std::exception& e) {
      engine::CurrentLog().Write(engine::LogLevel::Exception, std::string("MainThreadDispatcher: an action failed: ") + e.what());
      return;
    } catch (...) {
      engine::CurrentLog().Write(engine::LogLevel::Exception, "MainThreadDispatcher: an action failed");
      return;
    }
  }
}

}  // namespace frontend
