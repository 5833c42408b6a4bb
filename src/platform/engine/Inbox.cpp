/*
 * Queues actions from any thread and runs them on the thread that calls Drain. Posts go through
 * Inbox::Post, which appends under mu_ and wakes waiters. Expect raises inFlight_ for a Ticket,
 * and posting or dropping that ticket lowers it once, so WaitForWork can tell whether work is
 * still expected. A lane's shared open flag travels with its items and is read again in Drain.
 */
#include "platform/engine/Inbox.h"

#include <exception>
#include <string>
#include <vector>

#include "platform/engine/Log.h"

namespace engine {

void Inbox::Enqueue(Action action) { Post({std::move(action), 0, nullptr}); }

void Inbox::EnqueueAfter(uint64_t askedInFrame, Action action) { Post({std::move(action), askedInFrame, nullptr}); }

void Inbox::Post(Item item, bool settlesTicket) {
  {
    std::unique_lock lock(mu_);
    // Settled under the same lock as the push, so a waiter never sees no tickets and an empty
    // queue in between. Close zeroes the count, hence the guard against wrapping.
    if (settlesTicket && inFlight_ > 0) --inFlight_;
    if (!closed_) {
      items_.push_back(std::move(item));
      lock.unlock();
      posted_.notify_all();
      return;
    }
  }
  posted_.notify_all();
  // Dropped here, outside the lock: its captures may post or log as they go.
}

void Inbox::SettleTicket() {
  {
    std::lock_guard lock(mu_);
    if (inFlight_ > 0) --inFlight_;
  }
  posted_.notify_all();
}

Inbox::Ticket Inbox::Expect(uint64_t askedInFrame) {
  Ticket t;
  {
    std::lock_guard lock(mu_);
    if (closed_) return t;
    ++inFlight_;
  }
  // The ticket keeps the inbox alive while it is out.
  t.inbox_ = shared_from_this();
  t.asked_ = askedInFrame;
  return t;
}

size_t Inbox::inFlight() const {
  std::lock_guard lock(mu_);
  return inFlight_;
}

Inbox::Ticket& Inbox::Ticket::operator=(Ticket&& o) noexcept {
  if (this != &o) {
    Drop();
    inbox_ = std::move(o.inbox_);
    o.inbox_.reset();
    asked_ = o.asked_;
    open_ = std::move(o.open_);
  }
  return *this;
}

void Inbox::Ticket::Post(Action action) {
  // Emptying inbox_ first makes the ticket one-shot: the destructor's Drop then finds nothing to
  // settle.
  auto inbox = std::move(inbox_);
  inbox_.reset();
  if (!inbox) return;
  inbox->Post({std::move(action), asked_, std::move(open_)}, true);
}

void Inbox::Ticket::Drop() {
  if (auto inbox = std::move(inbox_)) {
    inbox_.reset();
    inbox->SettleTicket();
  }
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
    // Drain(7) runs an item asked in 6 and sets aside one asked in 7. Requeueing it here would
    // make this loop spin forever.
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
  // With no tickets out the wait ends at once, even if the queue is empty.
  posted_.wait_for(lock, deadline, [this] { return closed_ || !items_.empty() || inFlight_ == 0; });
  return !items_.empty();
}

void Inbox::Close() {
  // Declared before the lock so it is destroyed after unlocking: a captured Ticket locks mu_ when
  // it settles.
  std::deque<Item> dropped;
  std::lock_guard lock(mu_);
  closed_ = true;
  inFlight_ = 0;
  dropped.swap(items_);
  posted_.notify_all();
}

Inbox::Ticket InboxLane::Expect(uint64_t askedInFrame) const {
  if (!inbox_ || !open()) return {};
  Inbox::Ticket t = inbox_->Expect(askedInFrame);
  t.open_ = open_;
  return t;
}

void InboxLane::EnqueueAfter(uint64_t askedInFrame, Inbox::Action action) const {
  if (!inbox_ || !open()) return;
  inbox_->Post({std::move(action), askedInFrame, open_});
}

}  // namespace engine
