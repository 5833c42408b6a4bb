/*
 * Runs the backend in Worker mode over a database file in the fixture's directory, and checks how
 * the backend picks its database path and reports a store it cannot open. Requests go out through
 * a client's session, and their results show only once that client runs a frame. Opening the same
 * configuration again yields the server that is still alive, so a restart takes effect only after
 * its owners have let go. The thread test uses promises to fix the order in which the last
 * references disappear.
 */
#include <cstdlib>
#include <future>
#include <optional>

#include "BackendFixture.h"

namespace {

using backendtest::BackendTest;

// The installation's own form: a file, requests on the backend's thread.
class WorkerModeTest : public BackendTest {
 protected:
  backend::Config MakeConfig() override {
    auto c = BackendTest::MakeConfig();
    c.databasePath = (dir.path() / "backend.sqlite").string();
    c.mode = backend::Config::Mode::Worker;
    return c;
  }
};

TEST_F(WorkerModeTest, RequestsCompleteOnALaterFrameOfTheAskingClient) {
  ASSERT_TRUE(server->ok()) << server->failure();
  auto& phone = AddPhone();
  auto u = Register(phone, "worker@example.com");
  auto t = S(phone).database().set({"users", u.uid, "Test"}, "test");
  // The answer is in the phone's inbox before its next frame; it still waits for it.
  ASSERT_TRUE(phone.inbox().WaitForWork(testsupport::kWorkDeadline));
  EXPECT_FALSE(t.done());
  ExpectOk(t);
  auto g = S(phone).database().get({"users", u.uid, "Test"});
  ExpectOk(g);
  EXPECT_EQ(g.result().text(), "test");
}

TEST_F(WorkerModeTest, OneFileIsSharedWithinTheProcessAndSurvivesARestart) {
  auto same = backend::EmbeddedServer::Open(MakeConfig());
  EXPECT_EQ(same.get(), server.get());
  auto& phone = AddPhone();
  auto u = Register(phone, "keeps@example.com");
  ExpectOk(S(phone).database().set({"users", u.uid, "kills"}, 3));
  // Open hands back the living server while an owner remains, as the check above shows. Phones and
  // both pointers are therefore dropped first, so that the next Open has to read the file.
  phones.clear();
  same.reset();
  server.reset();
  server = backend::EmbeddedServer::Open(MakeConfig());
  ASSERT_TRUE(server->ok());
  auto& again = AddPhone();
  // Signing in on a new phone shows that the account came back from the file, not only the stored
  // value.
  ExpectOk(S(again).auth().signIn("keeps@example.com", "secret-pass"));
  auto g = S(again).database().get({"users", u.uid, "kills"});
  ExpectOk(g);
  EXPECT_EQ(g.result().text(), "3");
}

TEST_F(WorkerModeTest, AServerLetGoLastByARequestOnItsOwnThreadClosesCleanly) {
  ASSERT_TRUE(server->ok());
  std::weak_ptr<backend::EmbeddedServer> weak = server;
  std::promise<void> running, released, closed;
  // Members go in reverse order: the server before the signal that it went.
  struct Hold {
    struct Signal {
      std::promise<void>* p = nullptr;
      ~Signal() {
        if (p) p->set_value();
      }
    } closed;
    std::shared_ptr<backend::EmbeddedServer> server;
  };
  // Copies of the submitted callable share this one Hold, so the signal fires once, when the last
  // copy is gone.
  auto hold = std::make_shared<Hold>();
  hold->closed.p = &closed;
  hold->server = server;
  server->Submit([hold, &running, &released] {
    running.set_value();
    released.get_future().wait();
  });
  hold.reset();
  // The request must be running before the test drops its reference; otherwise the server could be
  // let go from this thread instead.
  running.get_future().wait();
  server.reset();  // the request now holds the only reference
  released.set_value();
  // The signal is destroyed after the server member, so once this wait returns the server's last
  // reference has been released.
  closed.get_future().wait();
  EXPECT_TRUE(weak.expired());
}

// Puts an environment setting back as it was.
struct EnvGuard {
  std::string name;
  std::optional<std::string> old;
  explicit EnvGuard(std::string n) : name(std::move(n)) {
    // The text is copied because a later setenv may invalidate the pointer from getenv.
    if (const char* v = std::getenv(name.c_str())) old = v;
  }
  ~EnvGuard() {
    // A variable that was unset is removed again, which differs from setting it to an empty
    // string.
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
};

TEST(BackendConfigTest, TheDatabaseLocationIsASetting) {
  EnvGuard db("CITYGAME_BACKEND_DB"), xdg("XDG_DATA_HOME");
  ::setenv("CITYGAME_BACKEND_DB", "/tmp/some/where.sqlite", 1);
  EXPECT_EQ(backend::Config::DefaultDatabasePath(), "/tmp/some/where.sqlite");
  ::unsetenv("CITYGAME_BACKEND_DB");
  ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  // With the direct setting gone, the path is built below XDG_DATA_HOME.
  EXPECT_EQ(backend::Config::DefaultDatabasePath(), "/tmp/xdg/citygame/backend.sqlite");
}

TEST(BackendConfigTest, AnUnopenableStoreReportsItselfUnavailable) {
  auto c = backend::Config::ForTests();
  // Directories cannot be created under /proc, so opening fails whatever rights the test runs
  // with.
  c.databasePath = "/proc/definitely/not/here.sqlite";
  auto s = backend::EmbeddedServer::Open(c);
  EXPECT_FALSE(s->ok());
  // Open still returns a server object here; each request made of it carries the error.
  EXPECT_EQ(s->Get("", {"usernames", "x"}).error->code, backend::Unavailable);
  engine::Client phone(engine::ClientOptions{});
  auto& session = *backend::Session::Attach(phone, s);
  auto dep = session.checkDependencies();
  EXPECT_FALSE(dep.done());
  // Even the answer of an unavailable server waits for the client's frame.
  phone.Step(1.0f / 60);
  ASSERT_TRUE(dep.done());
  EXPECT_EQ(dep.result(), backend::DepStatus::Unavailable);
}

}  // namespace
