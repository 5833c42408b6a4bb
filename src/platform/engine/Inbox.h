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

class Inbox : public std::enable_shared_from_this<Inbox> {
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
  // Work handed to another thread that will post back here: counted from now
  // until it posts, so a headless run can wait for it instead of sleeping.
  class Ticket;
  Ticket Expect(uint64_t askedInFrame);
  // How many tickets are out.
  size_t inFlight() const;
  // Blocks the calling thread while nothing is pending but tickets are out,
  // until the deadline; true when something is pending. For headless runs
  // and tests that wait for work done on other threads.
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
  void Post(Item item, bool settlesTicket = false);
  void SettleTicket();

  mutable std::mutex mu_;  // guards items_ and closed_ only, never held while an action runs
  std::condition_variable posted_;
  std::deque<Item> items_;
  size_t inFlight_ = 0;
  bool closed_ = false;
};

// One expected post. Posting settles it; dropping it unposted (the work was
// called off) settles it too. Move-only; any thread.
class Inbox::Ticket {
 public:
  Ticket() = default;
  Ticket(Ticket&& o) noexcept { *this = std::move(o); }
  Ticket& operator=(Ticket&& o) noexcept;
  ~Ticket() { Drop(); }
  void Post(Action action);

 private:
  friend class Inbox;
  friend class InboxLane;
  void Drop();
  std::shared_ptr<Inbox> inbox_;
  uint64_t asked_ = 0;
  std::shared_ptr<const std::atomic<bool>> open_;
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
  // A post expected from another thread, on this lane.
  Inbox::Ticket Expect(uint64_t askedInFrame) const;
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
