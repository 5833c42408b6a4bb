// The loopback endpoint under hostile or careless peers, and its port across runs.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "BackendFixture.h"
#include "platform/backend/HttpEndpoint.h"

namespace {

using backend::HttpEndpoint;
using backendtest::TempDir;

// Returns a connected socket that the caller must close, or -1 when the connection fails.
int Connect(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the bytes. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process, and an error simply stops the
// sending.
void Send(int fd, const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += size_t(n);
  }
}

// What the endpoint answers until it closes, or what came within `waitMs`.
std::string Receive(int fd, int waitMs = 5000) {
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts anew for each chunk, so waitMs bounds the silence between chunks and not the
    // whole call.
    if (::poll(&p, 1, waitMs) <= 0) break;
    char buf[4096];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero means the peer closed and a negative value is an error; either way, what has arrived so
    // far is returned.
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

struct Endpoint {
  explicit Endpoint(size_t maxConnections = 64) {
    std::string why;
    // Port 0 lets the system pick a free port, which the tests read back through port(). Tests
    // must check started before they connect.
    started = ep.Start("127.0.0.1", 0, maxConnections,
                       [](const HttpEndpoint::Request&) { return HttpEndpoint::Response::Text(200, "hello\n"); }, why);
  }
  HttpEndpoint ep;
  bool started = false;
};

TEST(EndpointTest, GarbageIsAnsweredWithBadRequest) {
  Endpoint e;
  ASSERT_TRUE(e.started);
  // The last case announces 100000 body bytes and sends three, so its 400 has to come without a
  // complete body.
  const std::string cases[] = {
      "GARBAGE\r\n\r\n",
      "\x01\x02\x03\x04\r\n\r\n",
      "GET\r\n\r\n",
      "GET / HTTP/1.1\r\nNo colon here\r\n\r\n",
      "GET / HTTP/1.1\r\nX-Big: " + std::string(10000, 'a') + "\r\n\r\n",
      "POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\nabc",
  };
  for (const auto& c : cases) {
    int fd = Connect(e.ep.port());
    ASSERT_GE(fd, 0);
    Send(fd, c);
    std::string r = Receive(fd);
    ::close(fd);
    // rfind with position 0 tests for a prefix: it gives 0 only if the answer starts with that
    // text.
    EXPECT_EQ(r.rfind("HTTP/1.1 400", 0), 0u) << c.substr(0, 40) << " -> " << r;
  }
  // After all the bad requests, the same endpoint must still serve a proper one.
  int fd = Connect(e.ep.port());
  Send(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Receive(fd).rfind("HTTP/1.1 200", 0), 0u);
  ::close(fd);
}

TEST(EndpointTest, OpenConnectionsAreCapped) {
  Endpoint e(2);
  ASSERT_TRUE(e.started);
  int idle1 = Connect(e.ep.port()), idle2 = Connect(e.ep.port());
  ASSERT_GE(idle1, 0);
  ASSERT_GE(idle2, 0);
  // This connect succeeds even at the cap, because the kernel completes it into the listen queue;
  // only the answer is held back.
  int asking = Connect(e.ep.port());
  ASSERT_GE(asking, 0);
  Send(asking, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  // Two connections are open and say nothing: the third waits its turn.
  EXPECT_EQ(Receive(asking, 300), "");
  ::close(idle1);
  EXPECT_EQ(Receive(asking).rfind("HTTP/1.1 200", 0), 0u);
  ::close(idle2);
  ::close(asking);
}

// The soft descriptor limit, lowered to what is open now and put back on leaving.
class NoMoreDescriptors {
 public:
  NoMoreDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    // Descriptors are handed out lowest first: with the limit at the lowest free one, none is left.
    int lowestFree = 0;
    while (::fcntl(lowestFree, F_GETFD) != -1) ++lowestFree;
    // Starting from a copy leaves the hard limit alone, so the soft limit can be raised again
    // without privileges.
    rlimit low = old_;
    // The limit is one above the highest number allowed: with 0 to 8 open, lowestFree is 9 and no
    // new descriptor fits.
    low.rlim_cur = rlim_t(lowestFree);
    ok_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  // Also runs when an ASSERT leaves the test early, so later tests get their descriptors back.
  ~NoMoreDescriptors() { ::setrlimit(RLIMIT_NOFILE, &old_); }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  bool ok_ = false;
};

TEST(EndpointTest, RunningOutOfDescriptorsBacksOffInsteadOfSpinning) {
  Endpoint e;
  ASSERT_TRUE(e.started);
  // The client socket has to exist before the limit drops; Connect() would need a new descriptor
  // at a moment when there is none.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(e.ep.port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  uint64_t failures = 0;
  {
    NoMoreDescriptors limit;
    ASSERT_TRUE(limit.ok());
    // Connecting an existing socket takes no new descriptor on this side, while the endpoint, in
    // the same process, needs one to accept.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The endpoint cannot take the connection: over this wait it may try a few times, not thousands.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Read while the limit still holds, so it counts only failures from the shortage.
    failures = e.ep.acceptFailures();
  }
  EXPECT_GE(failures, 1u);
  EXPECT_LE(failures, 10u);
  Send(fd, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  // The connection stayed queued all along, so the request on it is answered without connecting
  // again.
  EXPECT_EQ(Receive(fd).rfind("HTTP/1.1 200", 0), 0u) << "served once descriptors are back";
  ::close(fd);
}

class EndpointPortTest : public ::testing::Test {
 protected:
  // Every call names the same file, so servers made from separate calls share one store.
  backend::Config FileConfig() {
    auto c = backend::Config::ForTests();
    c.databasePath = (dir.path() / "backend.sqlite").string();
    return c;
  }
  TempDir dir;
};

TEST_F(EndpointPortTest, ThePortIsKeptAcrossRunsAndATakenOneIsNotForgotten) {
  std::string first;
  {
    auto run1 = std::make_shared<backend::EmbeddedServer>(FileConfig());
    auto base = run1->EndpointBase();
    ASSERT_TRUE(base.ok());
    first = base.value;
  }
  // The first run's server was released at the end of its block, which frees the port for this
  // one.
  auto run2 = std::make_shared<backend::EmbeddedServer>(FileConfig());
  auto again = run2->EndpointBase();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value, first);
  // Taken (here by the second run, still going): a third runs on another port meanwhile.
  auto run3 = std::make_shared<backend::EmbeddedServer>(FileConfig());
  auto other = run3->EndpointBase();
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other.value, first);
  // Both must go before the fourth run: the second held the kept port, and the third shows that
  // running elsewhere did not replace it.
  run2.reset();
  run3.reset();
  auto run4 = std::make_shared<backend::EmbeddedServer>(FileConfig());
  auto back = run4->EndpointBase();
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value, first) << "the kept port is used again once it is free";
}

TEST_F(EndpointPortTest, PermissionsAreSetOnlyOnAFileTheBackendCreates) {
  auto path = FileConfig().databasePath;
  { auto fresh = std::make_shared<backend::EmbeddedServer>(FileConfig()); ASSERT_TRUE(fresh->ok()); }
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the mode is compared here; whether the server could use the file, for instance at 0444,
  // is not checked.
  for (mode_t mode : {mode_t(0640), mode_t(0644), mode_t(0444)}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    { auto reopened = std::make_shared<backend::EmbeddedServer>(FileConfig()); }
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, mode) << std::oct << mode;
  }
}

}  // namespace
