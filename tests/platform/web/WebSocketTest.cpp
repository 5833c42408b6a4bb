/*
 * Runs the WebSocket client against a relay inside the test process, or against a server that
 * holds its answer back. Connecting finishes while the phone is stepped, whereas messages and the
 * end of a connection reach their handlers without frames, so the tests wait by the clock and keep
 * what arrives behind a mutex. The usual order is to connect, start receiving, wait until the
 * relay counts the socket as open and then broadcast.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine/Client.h"
#include "platform/web/RelayServer.h"
#include "platform/web/WebSocket.h"
#include "support/LoopbackServer.h"
#include "support/StepUntil.h"

namespace {

using web::RelayServer;
using web::WebSocket;

// Shared by the test and the socket's handlers, which each hold a shared_ptr to it, so it lasts as
// long as the longest of them. The end text starts as "(open)"; any other value means that the end
// handler has run.
struct Received {
  std::mutex mu;
  std::vector<std::string> messages;
  std::string end = "(open)";
  size_t count() {
    std::lock_guard<std::mutex> l(mu);
    return messages.size();
  }
  std::string ended() {
    std::lock_guard<std::mutex> l(mu);
    return end;
  }
};

class WebSocketTest : public ::testing::Test {
 protected:
  // Returns a task that is done if the EXPECT held, but it may have failed, so callers check
  // failed(). EXPECT is used because ASSERT cannot stand in a function that returns a value.
  engine::Task<> Connect(WebSocket& ws, const std::string& url) {
    engine::CurrentClientScope s(phone);
    auto t = ws.Connect(url);
    EXPECT_TRUE(testsupport::StepUntil(phone, [&] { return t.done(); }));
    return t;
  }
  void Receive(WebSocket& ws, std::shared_ptr<Received> r) {
    ws.StartReceiving(
        [r](std::string m) {
          std::lock_guard<std::mutex> l(r->mu);
          r->messages.push_back(std::move(m));
        },
        [r](std::string e) {
          std::lock_guard<std::mutex> l(r->mu);
          r->end = e;
        });
  }
  // Polls about once a millisecond without stepping the phone. The condition is tested before the
  // clock, so one that already holds returns true at once; false means that the deadline passed.
  template <class F>
  static bool WaitFor(F f) {
    auto until = std::chrono::steady_clock::now() + testsupport::kWorkDeadline;
    while (!f()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  engine::Client phone{engine::ClientOptions{}};
};

TEST_F(WebSocketTest, MessagesArriveWholeAndInOrder) {
  RelayServer relay({}, nullptr);
  ASSERT_TRUE(relay.ok()) << relay.failure();
  WebSocket ws;
  auto t = Connect(ws, "ws://127.0.0.1:" + std::to_string(relay.port()) + "/ws-chat");
  ASSERT_FALSE(t.failed()) << t.error().message;
  EXPECT_EQ(ws.state(), WebSocket::State::Open);
  auto r = std::make_shared<Received>();
  Receive(ws, r);
  ASSERT_TRUE(WaitFor([&] { return relay.openSockets() == 1; }));
  relay.Broadcast("one");
  relay.Broadcast(std::string(3000, 'x'));
  ASSERT_TRUE(WaitFor([&] { return r->count() == 2; }));
  EXPECT_EQ(r->messages[0], "one");
  EXPECT_EQ(r->messages[1].size(), 3000u);
}

TEST_F(WebSocketTest, AMessageOverTheBoundEndsTheConnection) {
  RelayServer relay({}, nullptr);
  WebSocket::Options o;
  o.maxMessageBytes = 1000;
  WebSocket ws(o);
  ASSERT_FALSE(Connect(ws, "ws://127.0.0.1:" + std::to_string(relay.port()) + "/ws-chat").failed());
  auto r = std::make_shared<Received>();
  Receive(ws, r);
  ASSERT_TRUE(WaitFor([&] { return relay.openSockets() == 1; }));
  // One byte over the bound of 1000, the smallest message that has to be refused. The count below
  // stays 0, so no shortened message may be handed over either.
  relay.Broadcast(std::string(1001, 'x'));
  ASSERT_TRUE(WaitFor([&] { return r->ended() != "(open)"; }));
  EXPECT_EQ(r->ended(), "A message was larger than 1000 bytes");
  EXPECT_EQ(r->count(), 0u);
}

TEST_F(WebSocketTest, AnAttemptThatHangsEndsAtTheConnectTimeout) {
  // Declared before the server because its handler reads this flag. The handshake gets no answer
  // until the flag is set, and setting it after the attempt lets the handler return before the
  // server is destroyed.
  std::atomic<bool> release{false};
  webtest::LoopbackServer silent([&](const webtest::Seen&) {
    WaitFor([&] { return release.load(); });
    return webtest::Reply{};
  });
  WebSocket::Options o;
  o.connectTimeout = 0.2;
  WebSocket ws(o);
  auto t = Connect(ws, "ws://127.0.0.1:" + std::to_string(silent.port()) + "/ws-chat");
  release = true;
  ASSERT_TRUE(t.failed());
  EXPECT_EQ(t.error().message, "Connect timeout");
  EXPECT_EQ(ws.state(), WebSocket::State::Closed);
}

TEST_F(WebSocketTest, BadAddressesFailAtOnce) {
  // A scheme that is not ws or wss, an empty host and a space in the host.
  for (const char* url : {"http://127.0.0.1/ws", "ws://", "wss://a b/"}) {
    SCOPED_TRACE(url);
    WebSocket ws;
    auto t = Connect(ws, url);
    EXPECT_TRUE(t.failed());
    // rfind with position 0 tests for a prefix, so the text after "Invalid address" may vary.
    EXPECT_EQ(t.error().message.rfind("Invalid address", 0), 0u) << t.error().message;
  }
}

TEST_F(WebSocketTest, DestroyedMidReceiveNoHandlerRunsAfterwards) {
  RelayServer relay({}, nullptr);
  auto ws = std::make_unique<WebSocket>();
  ASSERT_FALSE(Connect(*ws, "ws://127.0.0.1:" + std::to_string(relay.port()) + "/ws-chat").failed());
  auto r = std::make_shared<Received>();
  Receive(*ws, r);
  ASSERT_TRUE(WaitFor([&] { return relay.openSockets() == 1; }));
  for (int i = 0; i < 200; ++i) relay.Broadcast("m" + std::to_string(i));
  ws.reset();
  // Counted after the destructor has returned. From here on no handler may run, so neither the
  // rest of the 200 messages nor the late ones may raise the count.
  size_t seen = r->count();
  for (int i = 0; i < 50; ++i) relay.Broadcast("late");
  ASSERT_TRUE(WaitFor([&] { return relay.openSockets() == 0; }));
  EXPECT_EQ(r->count(), seen);
  // A socket that its owner destroys does not report an end.
  EXPECT_EQ(r->ended(), "(open)");
}

TEST_F(WebSocketTest, ARelayThatShutsDownClosesItsSockets) {
  // Over plain and TLS sockets: once the relay is gone, each reader hears the end
  // (a relay whose sockets outlived it would leave them open for good).
  std::string cert, key;
  // The certificate names the IP address because the clients below connect by address and the name
  // check has to pass.
  webtest::MakeTestCertificate({"IP:127.0.0.1"}, cert, key);
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "wss" : "ws");
    RelayServer::Options o;
    if (tls) o.certPem = cert, o.keyPem = key;
    auto relay = std::make_unique<RelayServer>(o, nullptr);
    ASSERT_TRUE(relay->ok()) << relay->failure();
    WebSocket::Options wo;
    wo.extraCaPem = cert;
    WebSocket ws(wo);
    std::string url = std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(relay->port()) + "/ws-chat";
    ASSERT_FALSE(Connect(ws, url).failed());
    auto r = std::make_shared<Received>();
    Receive(ws, r);
    ASSERT_TRUE(WaitFor([&] { return relay->openSockets() == 1; }));
    // The reader is still receiving when the relay goes, so the end it hears must come from the
    // relay's side.
    relay.reset();
    EXPECT_TRUE(WaitFor([&] { return r->ended() != "(open)"; })) << "the socket outlived its relay";
  }
}

}  // namespace
