// The operator's backend verbs and a second game process, run for real on a
// store file in a temporary folder while this process plays the running game.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "apps/RunCitygame.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"

namespace fs = std::filesystem;

namespace {

using apptest::Result;
using apptest::RunCitygame;

// A command started now and read to its end later, so several run at once.
class Running {
 public:
  // popen returns once the shell has started, so the command runs while the test goes on. 2>&1
  // sends its error text into the same pipe, where Finish picks it up.
  explicit Running(const std::string& cmd) : p_(popen((cmd + " 2>&1").c_str(), "r")) {}
  // Reads to the end of the output before pclose waits for the child; waiting first could hang, as
  // a child with more output than the pipe holds blocks on its write. The code stays -1 when popen
  // failed, when Finish was called before, or when a signal ended the child.
  Result Finish() {
    Result r{-1, ""};
    if (!p_) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p_)) > 0) r.out.append(buf.data(), n);
    int status = pclose(p_);
    p_ = nullptr;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  // Waits for the child when a test leaves early, as on a failed ASSERT. Finish sets p_ to null,
  // so the stream is closed once.
  ~Running() {
    if (p_) Finish();
  }

 private:
  FILE* p_;
};

class BackendCommandTest : public ::testing::Test {
 protected:
  // The process id and a random number keep folders of parallel runs apart. The server opens the
  // same path that Backend passes as --db, so both work on one store file.
  void SetUp() override {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("citygame-backend-cmd-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir / "phone");
    db = (dir / "backend.sqlite").string();
    auto c = backend::Config::ForTests();
    c.databasePath = db;
    server = backend::EmbeddedServer::Open(c);
    ASSERT_TRUE(server->ok()) << server->failure();
    engine::ClientOptions o;
    o.name = "phone";
    o.dataDir = (dir / "phone").string();
    phone = std::make_unique<engine::Client>(o);
    session = backend::Session::Attach(*phone, server);
  }
  // Releases session, client and server in the reverse order of their creation, before the folder
  // with the store file goes. Resetting a null pointer does nothing, so this also works after
  // SetUp stopped at its ASSERT.
  void TearDown() override {
    session.reset();
    phone.reset();
    server.reset();
    fs::remove_all(dir);
  }
  // Steps the phone until the task is done, for at most 600 frames of 1/60 s, which is 10 s of
  // stepped time. Error and result are looked at only once the task is done. False means timed out
  // or failed, so callers that go on to read the result assert on it.
  template <class T>
  bool Await(const backend::Task<T>& t) {
    for (int i = 0; i < 600 && !t.done(); ++i) phone->Step(1.0f / 60.0f);
    EXPECT_TRUE(t.done());
    if (t.done()) {
      EXPECT_FALSE(t.failed()) << t.error().code << " " << t.error().message;
    }
    return t.done() && !t.failed();
  }
  Result Backend(const std::string& args) { return RunCitygame("backend " + args + " --db " + db); }
  // Dereferences the current user, so account creation must have completed before the call.
  std::string Uid() { return session->auth().currentUser()->uid; }

  fs::path dir;
  std::string db;
  std::shared_ptr<backend::EmbeddedServer> server;
  std::unique_ptr<engine::Client> phone;
  std::shared_ptr<backend::Session> session;
};

// Changes made by another process must reach the session that is already open: the verification
// shows after reload, the config value after fetch and activate.
TEST_F(BackendCommandTest, TheRegisterThenVerifyFlowWorksWhileTheGameRuns) {
  auto& auth = session->auth();
  ASSERT_TRUE(Await(auth.createUser("new@example.com", "secret-pass")));
  ASSERT_TRUE(Await(auth.setDisplayName("Newcomer")));
  ASSERT_TRUE(Await(auth.sendEmailVerification()));
  auto before = auth.reload();
  ASSERT_TRUE(Await(before));
  EXPECT_FALSE(before.result().emailVerified);

  Result outbox = Backend("outbox");
  ASSERT_EQ(outbox.code, 0) << outbox.out;
  size_t at = outbox.out.find("http://");
  ASSERT_NE(at, std::string::npos) << outbox.out;
  std::string link = outbox.out.substr(at, outbox.out.find('\n', at) - at);
  // The single quotes keep the shell from interpreting characters of the link, such as & or ?.
  Result verified = Backend("verify '" + link + "'");
  ASSERT_EQ(verified.code, 0) << verified.out;

  auto after = auth.reload();
  ASSERT_TRUE(Await(after));
  EXPECT_TRUE(after.result().emailVerified);
  EXPECT_TRUE(Await(session->database().set({"users", Uid(), "Test"}, "test")));
  // The key is the account's address with a comma for its dot.
  EXPECT_TRUE(Await(session->database().set({"emails", "new@example,com"}, true)));

  Result set = Backend("config set motd hello");
  ASSERT_EQ(set.code, 0) << set.out;
  auto fetched = session->remoteConfig().fetch(0);
  ASSERT_TRUE(Await(fetched));
  auto activated = session->remoteConfig().activate();
  ASSERT_TRUE(Await(activated));
  EXPECT_EQ(session->remoteConfig().getString("motd"), "hello");
  // A second write shows that this process can still use the store after the command wrote to it.
  EXPECT_TRUE(Await(session->database().set({"users", Uid(), "Test"}, "again")));
}

// Both processes sign in to one account and raise the same counter. 200 + 200 gives 400 only if no
// addition overwrites another; one lost update would leave 399.
TEST_F(BackendCommandTest, TwoGameProcessesAddingTwoHundredEachEndWithFourHundred) {
  ASSERT_TRUE(Await(session->auth().createUser("counter@example.com", "secret-pass")));
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  std::string tail = " counter@example.com secret-pass 200";
  // Both are started before either is finished, so their writes can overlap.
  Running a(std::string(STORE_COUNTER_BIN) + " " + db + " " + (dir / "a").string() + tail);
  Running b(std::string(STORE_COUNTER_BIN) + " " + db + " " + (dir / "b").string() + tail);
  // This process keeps using the file meanwhile, as a running game would.
  for (int i = 0; i < 20; ++i) Await(session->database().get({"users", Uid(), "count"}));
  Result ra = a.Finish(), rb = b.Finish();
  EXPECT_EQ(ra.code, 0) << ra.out;
  EXPECT_EQ(rb.code, 0) << rb.out;
  auto g = session->database().get({"users", Uid(), "count"});
  ASSERT_TRUE(Await(g));
  EXPECT_EQ(g.result().text(), "400");
}

// Runs citygame in the test's folder with the installation's store inside it too.
Result InFolder(const fs::path& dir, const std::string& args) {
  // Unsetting CITYGAME_BACKEND_DB keeps a value from the tester's own environment out of the
  // command, and XDG_DATA_HOME moves the data folder to xdg, where the tests can look for it.
  return Running("cd " + dir.string() + " && env -u CITYGAME_BACKEND_DB XDG_DATA_HOME=" + (dir / "xdg").string() + " " +
                 CITYGAME_BIN + " " + args)
      .Finish();
}

TEST_F(BackendCommandTest, AWrongCommandLineOpensNoStoreAndCreatesNoFile) {
  fs::create_directories(dir / "work");
  fs::create_directories(dir / "work" / "folder");
  struct Case {
    const char* args;
    int code;
    const char* says;
  };
  // Code 2 stands for a command line that is wrong in itself, 1 for a well-formed one whose input
  // file cannot be used. The argument "folder" names the directory made above, which is why that
  // case reports "is not a file".
  const Case cases[] = {
      {"backend config set motd hi --db", 2, "--db needs the path"},
      {"backend storage seed x.png folder --db", 2, "--db needs the path"},
      {"backend --db outbox", 2, "usage"},
      {"backend outbx", 2, "usage"},
      {"backend config sett motd hi", 2, "usage"},
      {"backend outbox --frobnicate", 2, "unknown option"},
      {"backend config list --last 3", 2, "--last is for outbox only"},
      {"backend outbox --last none", 2, "--last needs a positive number"},
      {"backend storage seed x.png folder", 1, "is not a file"},
      {"backend storage seed x.png missing.png", 1, "does not exist"},
      {"backend storage seed ../x.png folder", 2, "not an object name"},
      {"backend config set motd hi --db :memory:", 2, "need a store file"},
  };
  for (const auto& c : cases) {
    Result r = InFolder(dir / "work", c.args);
    EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(dir / "xdg")) << "the installation's store was created";
  // In "backend --db outbox" the word outbox can be read as the store path; no file of that name
  // may be left behind.
  EXPECT_FALSE(fs::exists(dir / "work" / "outbox"));
}

TEST_F(BackendCommandTest, AFileThatCannotBeReadIsAClearError) {
  // Permission bits do not stop root from reading, so the expected error would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  fs::path locked = dir / "locked.png";
  std::ofstream(locked) << "x";
  fs::permissions(locked, fs::perms::none);
  Result r = Backend("storage seed x.png " + locked.string());
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("cannot read"), std::string::npos) << r.out;
}

// Help has to answer at the top level, after a verb and after a nested verb, without opening a
// store. An unknown option such as -x still exits with 2.
TEST_F(BackendCommandTest, HelpPrintsTheUsageAndExitsZeroEverywhere) {
  for (const char* args : {"--help", "-h", "help", "backend --help", "backend -h", "backend config set --help",
                           "run --help", "map -h", "match --help"}) {
    Result r = InFolder(dir, args);
    EXPECT_EQ(r.code, 0) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("usage: citygame"), std::string::npos) << args << "\n" << r.out;
  }
  EXPECT_FALSE(fs::exists(dir / "xdg")) << "help opened the installation's store";
  EXPECT_EQ(InFolder(dir, "-x").code, 2);
}

TEST_F(BackendCommandTest, ConfigListShowsControlCharactersEscaped) {
  // Printed raw, this value would break into two lines, the second looking like a separate entry
  // "fake = value", and the escape sequence would reach the terminal.
  ASSERT_TRUE(server->SetRemoteConfig("motd", "line one\nfake = value\x1b[2J\tend").ok());
  Result r = Backend("config list");
  ASSERT_EQ(r.code, 0) << r.out;
  // The doubled backslashes expect the two visible characters \n in the output; only the final \n
  // is a real line end.
  EXPECT_NE(r.out.find("motd = line one\\nfake = value\\x1b[2J\\tend\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\nfake = "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
}

TEST_F(BackendCommandTest, ConfigSetRefusesTextThatIsNotUtf8) {
  // The bytes ff and fe never occur in UTF-8, and c3 opens a two-byte sequence that is not
  // completed here. One case puts the bad text in the value, the other in the key.
  for (const char* args : {"config set motd 'bad \xff\xfe'", "config set 'k\xc3' value"}) {
    Result r = Backend(args);
    EXPECT_EQ(r.code, 1) << args << "\n" << r.out;
    EXPECT_NE(r.out.find("must be UTF-8 text"), std::string::npos) << args << "\n" << r.out;
  }
  // Read through the server that is already open: neither refused command may have stored an
  // entry.
  auto values = server->RemoteConfigValues();
  ASSERT_TRUE(values.ok());
  EXPECT_TRUE(values.value.empty());
}

// The value is read back through this process's own server, which shows that the command wrote to
// the file named by --db and not to another store.
TEST_F(BackendCommandTest, ConfigSetWithAPathSavesIntoThatFile) {
  Result r = Backend("config set motd saved");
  ASSERT_EQ(r.code, 0) << r.out;
  auto values = server->RemoteConfigValues();
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(values.value["motd"], "saved");
}

TEST_F(BackendCommandTest, AStoreThatCannotBeReadFailsRatherThanListingNothing) {
  // The outbox and the stored files stand where their tables were, but cannot be read.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  // The order matters: a table must be dropped before a view can take its name, and gone is
  // dropped last. The views then still exist by name, but a query on them fails because their
  // source table is missing.
  for (const char* sql : {"CREATE TABLE gone(a)", "DROP TABLE outbox", "DROP TABLE objects",
                          "CREATE VIEW outbox AS SELECT a AS id, a AS sent_at, a AS recipient, a AS subject,"
                          " a AS body, a AS link FROM gone",
                          "CREATE VIEW objects AS SELECT a AS name, a AS data FROM gone", "DROP TABLE gone"})
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(raw);
  sqlite3_close(raw);
  for (const char* verb : {"outbox", "storage list"}) {
    Result r = Backend(verb);
    EXPECT_EQ(r.code, 1) << verb << "\n" << r.out;
    // Exit code 1 alone is not enough; the failed read must not also be reported as an empty
    // outbox.
    EXPECT_EQ(r.out.find("The outbox is empty."), std::string::npos) << verb << "\n" << r.out;
  }
}

}  // namespace
