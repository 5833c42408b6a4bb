#pragma once
// A websocket client of the game (ws:// and wss://, certificates checked as
// for HTTP). It runs on the web library's I/O thread: the connect attempt
// completes an engine task on a later frame of the client that started it;
// received messages go to a handler on the I/O thread, which hands them on
// (a chat gives them to its main-thread queue). Destroying it closes the
// connection, and no handler runs after that.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "platform/engine/Task.h"

namespace web {

class WebSocket {
 public:
  enum class State { None, Connecting, Open, Closed };
  struct Options {
    double connectTimeout = 10;          // seconds for resolve, connect, TLS and the handshake
    size_t maxMessageBytes = 64 * 1024;  // a larger message ends the connection
    std::string extraCaPem;              // trusted besides the system's roots
  };
  // On the I/O thread: one whole message.
  using OnMessage = std::function<void(std::string message)>;
  // On the I/O thread, once: why the connection ended ("" when the peer closed it normally).
  using OnEnd = std::function<void(std::string error)>;

  explicit WebSocket(Options options);
  WebSocket() : WebSocket(Options{}) {}
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Once; fails (with the reason) when the socket does not open.
  engine::Task<> Connect(const std::string& url);
  // After the connection opened: receives until it ends.
  void StartReceiving(OnMessage onMessage, OnEnd onEnd);
  // After the connection opened: one text message, sent in order after the ones before it.
  void Send(std::string text);
  void Close();
  State state() const { return state_->load(); }

  struct Session;

 private:
  Options options_;
  std::shared_ptr<std::atomic<State>> state_ = std::make_shared<std::atomic<State>>(State::None);
  std::shared_ptr<Session> session_;
};

}  // namespace web
