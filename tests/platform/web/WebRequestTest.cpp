/*
 * Exercises HTTP requests, the one-shot blocking fetch and the address parser against a small
 * server that runs inside the test process. A request is sent while the phone is the current
 * client, its answer lands in that phone's inbox, and a later Step of the phone completes it, so
 * the tests send inside a scope and then step until isDone. The server's handler turns what it
 * received into a Reply, which lets a test choose the status, the body, a delay or a broken
 * connection.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Texture2D.h"
#include "platform/web/WebRequest.h"
#include "support/StepUntil.h"

namespace {

using webtest::LoopbackServer;
using webtest::Reply;
using webtest::Seen;
using web::Result;

// The test framework builds a new fixture for each test, so every test starts with its own phone
// and an inbox without leftovers.
class WebRequestTest : public ::testing::Test {
 protected:
  // Sends inside the phone's scope, then steps frames until it is done, waiting on the phone's inbox between them.
  bool Run(web::WebRequest& r) {
    {
      // The request belongs to the client that is current at the send. The scope closes before the
      // stepping, which works without a current client set by the test.
      engine::CurrentClientScope scope(phone);
      r.SendWebRequest();
    }
    // True means that the request ended, whether well or badly; callers check result() themselves.
    return testsupport::StepUntil(phone, [&] { return r.isDone(); });
  }
  engine::Client phone{engine::ClientOptions{}};
};

// A single-colour picture of a known size, encoded in memory, so a download can be checked by its
// width and height.
std::vector<uint8_t> Png(int w, int h) { return engine::Texture2D(w, h, {1, 2, 3, 255}).EncodeToPNG(); }

TEST_F(WebRequestTest, GetCompletesOnALaterFrameOfTheSender) {
  LoopbackServer server([](const Seen&) { return Reply{200, "hello"}; });
  auto r = web::WebRequest::Get(server.base() + "/greeting?x=1");
  r->timeout = 5;
  bool completedInFrame = false;
  // The scope around the send has closed by the time this handler runs, so the flag turns true
  // only if the phone is made current again for the completion.
  auto sub = r->onCompleted([&] { completedInFrame = engine::Client::currentOrNull() == &phone; });
  {
    engine::CurrentClientScope scope(phone);
    r->SendWebRequest();
  }
  // The answer is in the phone's inbox before the next frame; it still waits for it.
  ASSERT_TRUE(phone.inbox().WaitForWork(testsupport::kWorkDeadline));
  // Nothing is left in flight, so the network part is over and the one thing still lacking is a
  // frame.
  EXPECT_EQ(phone.inbox().inFlight(), 0u);
  EXPECT_FALSE(r->isDone());
  EXPECT_EQ(r->result(), Result::InProgress);
  phone.Step(1.0f / 60);
  ASSERT_TRUE(r->isDone());
  EXPECT_TRUE(completedInFrame);
  EXPECT_EQ(r->result(), Result::Success) << r->error();
  EXPECT_EQ(r->responseCode(), 200);
  EXPECT_EQ(r->text(), "hello");
  EXPECT_EQ(r->error(), "");
  EXPECT_EQ(r->GetResponseHeader("content-type"), "text/plain");
  ASSERT_EQ(server.seen().size(), 1u);
  EXPECT_EQ(server.seen()[0].target, "/greeting?x=1");
}

// An empty component that gives the routines below an owner to run on.
struct Host : engine::Component {};

TEST_F(WebRequestTest, ARoutineAwaitingARequestIsResumedByItsCompletionWithItsTask) {
  LoopbackServer server([](const Seen& s) { return Reply{s.target == "/ok" ? 200 : 404, "body"}; });
  engine::CurrentClientScope scope(phone);
  auto* host = &phone.scene().CreateGameObject("host")->AddComponent<Host>();
  std::vector<std::string> seen;
  // The path is taken by value because the routine goes on after the temporary string of the call
  // is gone. The captures live in fetch itself, not in the routine, so fetch has to stay alive
  // until both routines have finished.
  auto fetch = [&](std::string path) -> engine::Routine {
    auto r = web::WebRequest::Get(server.base() + path);
    r->timeout = 5;
    r->SendWebRequest();
    // Awaiting gives back a finished task. A 404 counts as failed here and carries the status as
    // its code and the status line as its message, while a success leaves the body in r.
    auto t = co_await *r;
    seen.push_back(t.failed() ? std::to_string(t.error().code) + " " + t.error().message : r->text());
  };
  host->StartRoutine(fetch("/ok"));
  host->StartRoutine(fetch("/missing"));
  EXPECT_EQ(phone.scene().routines().waitingCount(), 0u) << "a request is not tested per frame";
  ASSERT_TRUE(testsupport::StepUntil(phone, [&] { return seen.size() == 2; }));
  // The two requests may finish in either order, so the list is sorted first; "404 ..." comes
  // before "body".
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"404 HTTP/1.1 404 Not Found", "body"}));
}

TEST_F(WebRequestTest, PostSendsItsRawBodyAndContentType) {
  LoopbackServer server([](const Seen& s) { return Reply{200, "got " + s.body}; });
  auto r = web::WebRequest::Post(server.base() + "/send-message", R"({"chat_id":1,"text":"Bob: hi"})",
                                 "application/json");
  r->timeout = 5;
  ASSERT_TRUE(Run(*r));
  EXPECT_EQ(r->result(), Result::Success) << r->error();
  auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].contentType, "application/json");
  // Compared byte for byte, so any escaping or form encoding on the way would show.
  EXPECT_EQ(seen[0].body, R"({"chat_id":1,"text":"Bob: hi"})");
}

TEST_F(WebRequestTest, FailuresGetTheirResultKind) {
  // One way to fail: the server's behaviour, the limits set on the request and the outcome wanted.
  // A code of 0 means that the status is not checked, and error is a fragment which the message
  // must contain.
  struct Case {
    const char* what;
    Reply reply;
    double timeout;
    size_t maxBytes;
    Result result;
    long code;
    const char* error;
  };
  // An error status or an unreadable answer is a protocol error, a lost or late answer is a
  // connection error, and a body over the limit is a data processing error. The last two rows send
  // 5000 bytes against a limit of 1000, once plain and once chunked, so the limit must hold in
  // both forms. The other rows allow 1 << 20, or 1048576 bytes, far more than they send.
  std::vector<Case> cases = {
      {"not found", Reply{404, "nope"}, 5, 1 << 20, Result::ProtocolError, 404, "HTTP/1.1 404 Not Found"},
      {"server error", Reply{500, ""}, 5, 1 << 20, Result::ProtocolError, 500, "HTTP/1.1 500"},
      {"garbage", Reply{200, "", "", 0, Reply::Mode::Garbage}, 5, 1 << 20, Result::ProtocolError, 0, "Malformed"},
      {"hang-up", Reply{200, "", "", 0, Reply::Mode::CloseAtOnce}, 5, 1 << 20, Result::ConnectionError, 0, "closed"},
      {"slow", Reply{200, "late", "text/plain", 600}, 0.15, 1 << 20, Result::ConnectionError, 0, "Request timeout"},
      {"too big", Reply{200, std::string(5000, 'x')}, 5, 1000, Result::DataProcessingError, 0, "larger than 1000"},
      {"too big, chunked", Reply{200, std::string(5000, 'x'), "text/plain", 0, Reply::Mode::Normal, true}, 5, 1000,
       Result::DataProcessingError, 0, "larger than 1000"},
  };
  for (auto& c : cases) {
    // The handler refers to the row by reference, so the server is created inside the loop and
    // ends before the loop moves on.
    LoopbackServer server([&](const Seen&) { return c.reply; });
    auto r = web::WebRequest::Get(server.base() + "/");
    r->timeout = c.timeout;
    r->maxResponseBytes = c.maxBytes;
    ASSERT_TRUE(Run(*r)) << c.what;
    EXPECT_EQ(r->result(), c.result) << c.what << ": " << r->error();
    if (c.code) {
      EXPECT_EQ(r->responseCode(), c.code) << c.what;
    }
    EXPECT_NE(r->error().find(c.error), std::string::npos) << c.what << ": " << r->error();
  }
}

TEST_F(WebRequestTest, NoServerAndBadAddressesAreConnectionErrors) {
  // The inner block starts a server just to learn its port and then destroys it, which leaves a
  // number that nobody listens on.
  uint16_t freePort;
  {
    LoopbackServer gone([](const Seen&) { return Reply{}; });
    freePort = gone.port();
  }
  // The first address is well formed but has no listener. The others have an unsupported scheme, a
  // space in the host and no scheme. They still finish through isDone, so a caller handles a bad
  // address and a dead server in the same way.
  for (std::string url : {"http://127.0.0.1:" + std::to_string(freePort) + "/", std::string("ftp://example.com/x"),
                          std::string("http://exa mple.com/"), std::string("no scheme")}) {
    auto r = web::WebRequest::Get(url);
    r->timeout = 2;
    ASSERT_TRUE(Run(*r)) << url;
    EXPECT_EQ(r->result(), Result::ConnectionError) << url;
    EXPECT_FALSE(r->error().empty());
  }
}

TEST_F(WebRequestTest, TlsChecksTheCertificateAndTheHostName) {
  LoopbackServer server([](const Seen&) { return Reply{200, "secret"}; }, LoopbackServer::Tls{});
  auto untrusted = web::WebRequest::Get(server.base() + "/");
  untrusted->timeout = 5;
  ASSERT_TRUE(Run(*untrusted));
  EXPECT_EQ(untrusted->result(), Result::ConnectionError);
  // A refused certificate must leave no part of the body behind.
  EXPECT_TRUE(untrusted->data().empty());

  auto trusted = web::WebRequest::Get(server.base() + "/");
  trusted->timeout = 5;
  // The certificate is given to this one request. The server is the one that was refused above, so
  // trust is the sole thing that changed.
  trusted->extraCaPem = server.certificatePem();
  ASSERT_TRUE(Run(*trusted));
  EXPECT_EQ(trusted->result(), Result::Success) << trusted->error();
  EXPECT_EQ(trusted->text(), "secret");

  // Trusted, but issued for another name.
  LoopbackServer other([](const Seen&) { return Reply{200, "secret"}; },
                       LoopbackServer::Tls{{"DNS:other.example"}});
  auto wrongName = web::WebRequest::Get(other.base() + "/");
  wrongName->timeout = 5;
  wrongName->extraCaPem = other.certificatePem();
  ASSERT_TRUE(Run(*wrongName));
  // Trust in the certificate is not enough when its name does not match the host in the address.
  EXPECT_EQ(wrongName->result(), Result::ConnectionError);
}

TEST_F(WebRequestTest, TextureDownloadsDecodeOrReportADataProcessingError) {
  auto png = Png(6, 3);
  // Both replies claim to be a PNG with status 200, so the bytes alone decide whether the texture
  // can be made.
  LoopbackServer server([&](const Seen& s) {
    if (s.target == "/ok.png") return Reply{200, std::string(png.begin(), png.end()), "image/png"};
    return Reply{200, "not an image", "image/png"};
  });
  auto ok = web::WebRequest::GetTexture(server.base() + "/ok.png");
  ok->timeout = 5;
  ASSERT_TRUE(Run(*ok));
  EXPECT_EQ(ok->result(), Result::Success);
  ASSERT_TRUE(ok->texture());
  EXPECT_EQ(ok->texture()->width(), 6);
  EXPECT_EQ(ok->texture()->height(), 3);

  auto bad = web::WebRequest::GetTexture(server.base() + "/bad.png");
  bad->timeout = 5;
  ASSERT_TRUE(Run(*bad));
  EXPECT_EQ(bad->result(), Result::DataProcessingError);
  EXPECT_FALSE(bad->texture());

  auto tooLarge = web::WebRequest::GetTexture(server.base() + "/ok.png");
  tooLarge->timeout = 5;
  // The picture is 6 by 3: the height fits into 4 but the width does not, and one side over the
  // limit is enough to refuse it.
  tooLarge->maxTextureSide = 4;
  ASSERT_TRUE(Run(*tooLarge));
  EXPECT_EQ(tooLarge->result(), Result::DataProcessingError);
  EXPECT_FALSE(tooLarge->texture());
}

TEST_F(WebRequestTest, AbortAndDestroyEndARunningRequest) {
  LoopbackServer server([](const Seen&) { return Reply{200, "late", "text/plain", 400}; });
  auto r = web::WebRequest::Get(server.base() + "/");
  r->timeout = 5;
  {
    engine::CurrentClientScope scope(phone);
    r->SendWebRequest();
  }
  // The reply is still being held back at this point, so the abort ends the wait. The request
  // counts as done after frames have been stepped, like any other completion.
  r->Abort();
  ASSERT_TRUE(testsupport::StepUntil(phone, [&] { return r->isDone(); }));
  EXPECT_EQ(r->result(), Result::ConnectionError);
  EXPECT_EQ(r->error(), "Request aborted");

  auto dropped = web::WebRequest::Get(server.base() + "/");
  {
    engine::CurrentClientScope scope(phone);
    dropped->SendWebRequest();
  }
  dropped.reset();  // nothing may touch it afterwards
  // Stepping works through the inbox, so a completion that still pointed at the destroyed request
  // would surface in these frames.
  for (int i = 0; i < 20; ++i) phone.Step(1.0f / 60);
}

// No phone exists in this test, so nothing is stepped and the outcome has to come back from the
// call itself. A 204 without a body is a success.
TEST(WebFetchTest, BlockingFetchWorksWithoutAClient) {
  LoopbackServer server([](const Seen&) { return Reply{204, ""}; });
  auto out = web::FetchBlocking("GET", server.base() + "/generate_204", "", "", 5);
  EXPECT_EQ(out.result, Result::Success) << out.error;
  EXPECT_EQ(out.responseCode, 204);
}

TEST(UrlTest, Parsing) {
  std::string why;
  auto u = web::Url::Parse("https://Example.com:8443/a/b?c=d#frag", why);
  ASSERT_TRUE(u);
  EXPECT_TRUE(u->tls);
  EXPECT_EQ(u->host, "Example.com");
  EXPECT_EQ(u->port, 8443);
  // The fragment is left out of the target, while the query stays in it.
  EXPECT_EQ(u->target, "/a/b?c=d");
  auto v = web::Url::Parse("http://[::1]/", why);
  ASSERT_TRUE(v);
  // The brackets around an IPv6 address belong to the address line and to the Host header, not to
  // the host that is connected to.
  EXPECT_EQ(v->host, "::1");
  EXPECT_EQ(v->hostHeader(), "[::1]");
  // An address without a path gets a slash, so that the target still starts with one.
  EXPECT_EQ(web::Url::Parse("http://example.com?q=1", why)->target, "/?q=1");
  // Rejected in turn: a user and password in the address, port 0, a port above 65535, an empty
  // host and an unknown scheme.
  for (const char* bad : {"http://user:pw@example.com/", "http://example.com:0/", "http://example.com:99999/",
                          "http:///x", "gopher://x/"})
    EXPECT_FALSE(web::Url::Parse(bad, why)) << bad;
}

}  // namespace
