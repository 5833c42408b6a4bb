// A store file shared with another connection: the operator's tools or a
// second game process. Each "other program" here is a second EmbeddedServer
// on the same file, made directly so it does not share this one's connection.
#include <sqlite3.h>
#include <sys/stat.h>

#include "BackendFixture.h"

namespace {

using backendtest::BackendTest;
using engine::Json;

class StoreFileTest : public BackendTest {
 protected:
  backend::Config MakeConfig() override {
    auto c = BackendTest::MakeConfig();
    c.databasePath = (dir.path() / "store" / "backend.sqlite").string();
    c.busyTimeoutMs = 50;
    return c;
  }
  // Another program on the same file.
  std::shared_ptr<backend::EmbeddedServer> Other() {
    auto o = std::make_shared<backend::EmbeddedServer>(MakeConfig());
    EXPECT_TRUE(o->ok()) << o->failure();
    return o;
  }
  backend::Path Mine(engine::Client& phone, std::initializer_list<std::string> rest) {
    backend::Path p{"users", S(phone).auth().currentUser()->uid};
    p.insert(p.end(), rest);
    return p;
  }
};

TEST_F(StoreFileTest, AnAddressVerifiedByTheOperatorIsSeenByTheRunningGame) {
  auto& phone = AddPhone();
  Register(phone, "late@example.com");
  auto& auth = S(phone).auth();
  ExpectOk(auth.setDisplayName("Late"));
  ExpectOk(auth.sendEmailVerification());
  // Reads that leave a statement open would pin the old snapshot from here on.
  ExpectOk(auth.reload());
  ExpectOk(S(phone).database().get(Mine(phone, {"PlayerData"})));

  auto mails = server->Outbox().value;
  ASSERT_FALSE(mails.empty());
  ASSERT_TRUE(Other()->OpenVerificationLink(mails.back().link).ok());

  auto reloaded = auth.reload();
  ExpectOk(reloaded);
  EXPECT_TRUE(reloaded.result().emailVerified);
  ExpectOk(S(phone).database().set(Mine(phone, {"Test"}), "test"));
  ExpectOk(S(phone).database().set({"emails", "late@example,com"}, true));
}

TEST_F(StoreFileTest, AConfigValueSetByTheOperatorIsSeenAndTheNextWriteWorks) {
  auto& phone = AddPhone();
  Register(phone, "cfg@example.com");
  ExpectOk(S(phone).auth().reload());
  ASSERT_TRUE(server->RemoteConfigValues().ok());
  ASSERT_TRUE(Other()->SetRemoteConfig("motd", "hello").ok());
  auto values = server->RemoteConfigValues();
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(values.value["motd"], "hello");
  ExpectOk(S(phone).database().set(Mine(phone, {"Test"}), "test"));
}

TEST_F(StoreFileTest, WritesFromTwoProgramsAreBothKept) {
  auto& phone = AddPhone();
  Register(phone, "two@example.com");
  auto other = Other();
  auto grant = other->SignIn("two@example.com", "secret-pass");
  ASSERT_TRUE(grant.ok());
  auto& db = S(phone).database();
  for (int i = 0; i < 20; ++i) {
    // Each side adds one by transaction; the other side's data is always newer.
    auto t = db.transaction(Mine(phone, {"count"}),
                            [](const Json& v) { return backend::TxStep::Commit(v.is_number() ? v.get<int>() + 1 : 1); });
    ExpectOk(t);
    EXPECT_TRUE(t.result().committed);
    auto path = Mine(phone, {"count"});
    for (int tries = 0;; ++tries) {
      ASSERT_LT(tries, 5);
      auto read = other->TransactionRead(grant.value.sessionToken, path);
      ASSERT_TRUE(read.ok());
      int v = read.value.current ? read.value.current->get<int>() : 0;
      auto c = other->TransactionCommit(grant.value.sessionToken, path, read.value.current, Json(v + 1));
      ASSERT_TRUE(c.ok()) << c.error->message;
      if (c.value.committed) break;
    }
  }
  auto g = db.get(Mine(phone, {"count"}));
  ExpectOk(g);
  EXPECT_EQ(g.result().text(), "40");
  ExpectOk(db.set(Mine(phone, {"a"}), 1));
  ASSERT_TRUE(other->Set(grant.value.sessionToken, Mine(phone, {"b"}), Json(2)).ok());
  ExpectOk(db.set(Mine(phone, {"c"}), 3));
  auto all = other->Get(grant.value.sessionToken, Mine(phone, {}));
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all.value.child("a").text(), "1");
  EXPECT_EQ(all.value.child("b").text(), "2");
  EXPECT_EQ(all.value.child("c").text(), "3");
}

TEST_F(StoreFileTest, ABusyStoreFailsAsBusyAndRecovers) {
  auto& phone = AddPhone();
  Register(phone, "busy@example.com");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(server->config().databasePath.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(ErrorCode(S(phone).database().set(Mine(phone, {"Test"}), "test")), backend::StoreBusy);
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ExpectOk(S(phone).database().set(Mine(phone, {"Test"}), "test"));
}

TEST_F(StoreFileTest, ADamagedDocumentLeavesNothingOpen) {
  auto& phone = AddPhone();
  auto user = Register(phone, "damaged@example.com");
  ExpectOk(S(phone).database().set(Mine(phone, {"Test"}), "test"));
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(server->config().databasePath.c_str(), &raw), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(raw, "INSERT INTO tree(top, key, value) VALUES('usernames', 'Broken', '{oops')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  EXPECT_EQ(ErrorCode(S(phone).database().get({"usernames", "Broken"})), backend::InternalError);
  // The failed read kept no snapshot: another program's write is seen and nothing blocks it.
  ASSERT_TRUE(Other()->SetRemoteConfig("after", "yes").ok());
  EXPECT_EQ(server->RemoteConfigValues().value["after"], "yes");
  ExpectOk(S(phone).database().set(Mine(phone, {"Test"}), "again"));
  (void)user;
}

}  // namespace

namespace {

void Sql(const std::string& file, const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
  sqlite3_close(raw);
}

TEST_F(StoreFileTest, NameEntriesOfAStoreFromBeforeOwnersAreGivenOutOnceOnly) {
  auto& bob = AddPhone("bob");
  auto& gone = AddPhone("gone");
  auto& mallory = AddPhone("mallory");
  RegisterVerified(bob, "bob@example.com", "Bob");
  RegisterVerified(gone, "gone@example.com", "Gone");
  RegisterVerified(mallory, "mallory@example.com", "Mallory");
  ExpectOk(S(bob).database().set({"usernames", "Bob"}, true));
  ExpectOk(S(gone).database().set({"usernames", "Gone"}, true));
  // A deleted account's name stays taken.
  ExpectOk(S(gone).auth().deleteCurrentUser());
  // The file as it was before entries had owners.
  Sql(server->config().databasePath, "DROP TABLE index_owners");
  ASSERT_TRUE(Other()->ok());
  // The one verified bearer of a name owns it from the upgrade on; a name nobody bears is nobody's.
  EXPECT_EQ(ErrorCode(S(mallory).database().remove({"usernames", "Bob"})), backend::PermissionDenied);
  ExpectOk(S(bob).database().set({"usernames", "Bob"}, true));
  // Mallory takes the orphaned name as a display name; later runs of any program on the file give her nothing.
  ExpectOk(S(mallory).auth().setDisplayName("Gone"));
  ASSERT_TRUE(Other()->ok());
  EXPECT_EQ(ErrorCode(S(mallory).database().remove({"usernames", "Gone"})), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(S(mallory).database().set({"usernames", "Gone"}, true)), backend::PermissionDenied);
  auto g = S(mallory).database().get({"usernames", "Gone"});
  ExpectOk(g);
  EXPECT_TRUE(g.result().exists());
}

}  // namespace
