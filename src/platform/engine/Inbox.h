#pragma once
// A client's inbox: work handed to its main thread. Any thread may post; the
// client drains it at the start of each of its frames, in posting order. This
// is where requests complete (backend, web, worker threads) and where other
// threads hand over anything that touches the scene.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace engine {

class Inbox {
 public:
  using Action = std::function<void()>;

  // Runs at the next drain; one posted while a drain runs runs in that drain.
  void Enqueue(Action action);
  // Runs only in a frame after `askedInFrame` (a request never completes in the frame that asked).
  void EnqueueAfter(uint64_t askedInFrame, Action action);
  // Pending actions, those of called-off lanes included until the next drain.
  size_t size() const;

  // Main thread only. Runs what is due in order, also what is posted meanwhile.
  // An action that throws ends the drain after its failure is logged; the ones
  // behind it wait for the next frame.
  void Drain(uint64_t frame);
  // Blocks the calling thread until something is pending or the deadline
  // passes; true when something is. For headless runs and tests that wait for
  // work done on other threads.
  bool WaitForWork(std::chrono::steady_clock::duration deadline);
  // After this, posts are dropped and what is pending goes (the client is going away).
  void Close();

 private:
  friend class InboxLane;
  struct Item {
    Action fn;
    uint64_t asked = 0;
    std::shared_ptr<const std::atomic<bool>> open;  // the lane's; none: always open
  };
  void Post(Item item);

  mutable std::mutex mu_;  // guards items_ and closed_ only, never held while an action runs
  std::condition_variable posted_;
  std::deque<Item> items_;
  bool closed_ = false;
};

// One requester's posts into a client's inbox (a backend session, say), called
// off together when the requester goes. Copies share the lane.
class InboxLane {
 public:
  InboxLane() = default;
  explicit InboxLane(std::shared_ptr<Inbox> inbox)
      : inbox_(std::move(inbox)), open_(std::make_shared<std::atomic<bool>>(true)) {}

  // Safe from any thread; dropped once the lane is closed.
  void EnqueueAfter(uint64_t askedInFrame, Inbox::Action action) const;
  // What is still queued is dropped unrun.
  void Close() const {
    if (open_) open_->store(false);
  }
  bool open() const { return open_ && open_->load(); }
  const std::shared_ptr<Inbox>& inbox() const { return inbox_; }

 private:
  std::shared_ptr<Inbox> inbox_;
  std::shared_ptr<std::atomic<bool>> open_;
};

}  // namespace engine
