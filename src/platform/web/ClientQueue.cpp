/*
 * Carries request completions to the client's main thread: Post queues them under a lock and the
 * frame hook's Drain runs those asked in an earlier frame. Both sides share the Inbox, so a Post
 * after the queue is gone finds it closed and drops the callback.
 */
#include "platform/web/ClientQueue.h"

#include "platform/engine/Client.h"

namespace web {

void ClientQueue::Inbox::Post(std::function<void()> fn, uint64_t askedInFrame) {
  std::unique_lock<std::mutex> lock(mu);
  if (closed) {
    lock.unlock();
    return;
  }
  items.push_back({std::move(fn), askedInFrame});
}

void ClientQueue::Inbox::Drain(uint64_t now) {
  std::vector<Item> batch, waiting;
  {
    std::lock_guard<std::mutex> lock(mu);
    batch.swap(items);
  }
  for (auto& item : batch) {
    // An item asked in frame 7 waits while now is 7 and runs at 8. Callbacks run unlocked, so they
    // may Post again.
    if (item.asked >= now) waiting.push_back(std::move(item));
    else if (item.fn) item.fn();
  }
  if (waiting.empty()) return;
  std::lock_guard<std::mutex> lock(mu);
  if (closed) return;
  // Back at the front, ahead of items posted meanwhile, to keep their order.
  items.insert(items.begin(), std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end()));
}

ClientQueue::ClientQueue(engine::Client& client) : inbox_(std::make_shared<Inbox>()) {
  hook_ = client.AddFrameHook([in = inbox_, &client] { in->Drain(client.frameNumber()); });
}

ClientQueue::~ClientQueue() {
  hook_.Reset();
  // Declared before the lock, so the dropped callbacks are destroyed after mu is released.
  std::vector<Inbox::Item> dropped;
  std::lock_guard<std::mutex> lock(inbox_->mu);
  inbox_->closed = true;
  dropped.swap(inbox_->items);
}

std::shared_ptr<ClientQueue::Inbox> ClientQueue::For(engine::Client& client) {
  if (auto* q = client.FindService<ClientQueue>()) return q->inbox_;
  return client.SetService<ClientQueue>(std::make_shared<ClientQueue>(client)).inbox_;
}

}  // namespace web
