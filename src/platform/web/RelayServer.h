#pragma once
// The chat relay's server side: on one loopback port (TLS when given a
// certificate) it takes POSTs to "/send-message", asks its check whether
// and what to pass on, and sends every accepted text to every open
// websocket of "/ws-chat". It runs on its own thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace web {

class RelayServer {
 public:
  struct Options {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 0;                      // 0: a free one
    std::string certPem, keyPem;            // both set: TLS
    size_t maxBodyBytes = 16 * 1024;        // a POST's body
    size_t maxSockets = 1024;               // open websockets; more are refused
    size_t maxQueuedBytes = 1024 * 1024;    // per socket; a reader that falls that far behind is dropped
  };
  struct Post {
    std::string authorization;  // the request's Authorization header
    std::string contentType;
    std::string body;
  };
  struct Verdict {
    int status = 200;
    std::string broadcast;  // sent to every socket; empty: nothing is sent
    std::string reply;      // the response's body
  };
  // Runs on the server's thread, one POST at a time.
  using Check = std::function<Verdict(const Post&)>;

  RelayServer(Options options, Check check);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  bool ok() const;
  const std::string& failure() const;
  uint16_t port() const;
  bool tls() const;
  size_t openSockets() const;
  // From any thread.
  void Broadcast(std::string text);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
