#pragma once
#include <functional>
#include <memory>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/engine/Event.h"

namespace engine {
class Client;
}

namespace web {

// Completions of web requests waiting for their client's next frame. Posted
// from the I/O thread, run by the client's frame hook on its main thread.
class ClientQueue {
 public:
  // Each item runs only in a frame after the one its request was sent in.
  struct Inbox {
    struct Item {
      std::function<void()> fn;
      uint64_t asked = 0;
    };
    std::mutex mu;
    std::vector<Item> items;
    bool closed = false;
    void Post(std::function<void()> fn, uint64_t askedInFrame);
    void Drain(uint64_t now);
  };

  explicit ClientQueue(engine::Client& client);
  ~ClientQueue();
  // The client's inbox, set up on first use.
  static std::shared_ptr<Inbox> For(engine::Client& client);

 private:
  std::shared_ptr<Inbox> inbox_;
  engine::Subscription hook_;
};

}  // namespace web
