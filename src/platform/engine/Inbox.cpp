#include "platform/engine/Inbox.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/engine/Log.h"

namespace engine {

void Inbox::Enqueue(Action action) { Post({std::move(action), 0, nullptr}); }

void Inbox::EnqueueAfter(uint64_t askedInFrame, Action action) { Post({std::move(action), askedInFrame, nullptr}); }

void Inbox::Post(Item item) {
  {
    std::unique_lock lock(mu_);
    if (!closed_) {
      items_.push_back(std::move(item));
      lock.unlock();
      posted_.notify_all();
      return;
    }
  }
  // Dropped here, outside the lock: its captures may post or log as they go.
}

size_t Inbox::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

void Inbox::Drain(uint64_t frame) {
  std::vector<Item> notYet;  // asked in this frame: kept, in order, for the next
  auto putBack = [&] {
    if (notYet.empty()) return;
    std::lock_guard lock(mu_);
    if (closed_) return;
    items_.insert(items_.begin(), std::make_move_iterator(notYet.begin()), std::make_move_iterator(notYet.end()));
  };
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mu_);
      if (items_.empty()) break;
      item = std::move(items_.front());
      items_.pop_front();
    }
    if (item.open && !item.open->load()) continue;
    if (item.asked >= frame) {
      notYet.push_back(std::move(item));
      continue;
    }
    if (!item.fn) continue;
    try {
      item.fn();
    } catch (const std::exception& e) {
      CurrentLog().Write(LogLevel::Exception, std::string("An action handed to the main thread failed: ") + e.what());
      putBack();
      return;
    } catch (...) {
      CurrentLog().Write(LogLevel::Exception, "An action handed to the main thread failed");
      putBack();
      return;
    }
  }
  putBack();
}

bool Inbox::WaitForWork(std::chrono::steady_clock::duration deadline) {
  std::unique_lock lock(mu_);
  return posted_.wait_for(lock, deadline, [this] { return closed_ || !items_.empty(); }) && !items_.empty();
}

void Inbox::Close() {
  std::deque<Item> dropped;
  std::lock_guard lock(mu_);
  closed_ = true;
  dropped.swap(items_);
  posted_.notify_all();
}

void InboxLane::EnqueueAfter(uint64_t askedInFrame, Inbox::Action action) const {
  if (!inbox_ || !open()) return;
  inbox_->Post({std::move(action), askedInFrame, open_});
}

}  // namespace engine
