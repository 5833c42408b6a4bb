/*
 * Passes callbacks between threads through one locked queue, taking them out before running them
 * so that a callback can post again without deadlock.
 */
#include "platform/backend/Mailbox.h"

namespace backend {

void Mailbox::Post(std::function<void()> fn, uint64_t askedInFrame) {
  std::unique_lock<std::mutex> lock(mu_);
  if (closed_) {
    lock.unlock();
    return;  // fn is dropped outside the lock
  }
  queue_.push_back({std::move(fn), askedInFrame});
}

void Mailbox::Drain(uint64_t now) {
  std::vector<Item> batch, waiting;
  {
    std::lock_guard<std::mutex> lock(mu_);
    batch.swap(queue_);
  }
  for (auto& item : batch) {
    // An item asked in frame 7 waits during Drain(7) and runs in Drain(8).
    if (item.asked >= now) waiting.push_back(std::move(item));
    else if (item.fn) item.fn();
  }
  if (waiting.empty()) return;
  std::lock_guard<std::mutex> lock(mu_);
  if (closed_) return;
  // Back to the front, ahead of posts made meanwhile, which keeps the posting order.
  queue_.insert(queue_.begin(), std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end()));
}

void Mailbox::Close() {
  // Declared before the lock, so the callbacks are destroyed after it is released.
  std::vector<Item> dropped;
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  dropped.swap(queue_);
}

size_t Mailbox::pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return queue_.size();
}

}  // namespace backend
