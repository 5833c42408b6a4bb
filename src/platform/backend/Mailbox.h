#pragma once
#include <functional>
#include <cstdint>
#include <mutex>
#include <vector>

namespace backend {

// Completions waiting for their client's next frame. Posted from any thread,
// drained on the client's main thread by its frame hook. Each carries the
// frame its request was asked in and runs only in a later one.
class Mailbox {
 public:
  void Post(std::function<void()> fn, uint64_t askedInFrame);
  // Runs what was asked before frame `now`, in posting order; the rest waits.
  void Drain(uint64_t now);
  // After this, posts are dropped (the client is going away).
  void Close();
  size_t pending() const;

 private:
  mutable std::mutex mu_;
  struct Item {
    std::function<void()> fn;
    uint64_t asked = 0;
  };
  std::vector<Item> queue_;
  bool closed_ = false;
};

}  // namespace backend
