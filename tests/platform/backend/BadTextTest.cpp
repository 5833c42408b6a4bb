// Texts that are not UTF-8, from a player or from what an older build stored.
#include <sqlite3.h>

#include "BackendFixture.h"
#include "platform/backend/Utf8.h"

namespace {

using backendtest::BackendTest;

const char* const kBroken[] = {
    "\xFF",                // never a UTF-8 byte
    "Ann\xC3\x28",         // a lead byte without its continuation
    "\xED\xA0\x80",        // a surrogate
    "\xC0\xAF",            // an overlong slash
    "ok\xF4\x90\x80\x80",  // above U+10FFFF
    "cut\xE2\x82",         // cut short at the end
};

TEST(Utf8Test, WellFormedTextPassesAndBrokenTextIsMended) {
  for (const char* good : {"", "plain", "Привет", "emoji \xF0\x9F\x98\x80", "\xEF\xBF\xBD"})
    EXPECT_TRUE(backend::IsUtf8(good)) << good;
  for (const char* bad : kBroken) {
    EXPECT_FALSE(backend::IsUtf8(bad)) << bad;
    EXPECT_TRUE(backend::IsUtf8(backend::RepairUtf8(bad))) << bad;
  }
  EXPECT_EQ(backend::RepairUtf8("Ann\xC3\x28"), "Ann\xEF\xBF\xBD(");
}

class BadTextTest : public BackendTest {
 protected:
  backend::Config MakeConfig() override {
    auto c = BackendTest::MakeConfig();
    c.databasePath = (dir.path() / "backend.sqlite").string();
    return c;
  }
};

TEST_F(BadTextTest, ADisplayNameThatIsNotUtf8IsRefused) {
  auto& phone = AddPhone();
  RegisterVerified(phone, "ann@example.com", "Ann");
  for (const char* bad : kBroken) EXPECT_EQ(ErrorCode(S(phone).auth().setDisplayName(bad)), backend::OtherAuth) << bad;
  auto r = S(phone).auth().reload();
  ExpectOk(r);
  EXPECT_EQ(r.result().displayName, "Ann");
  // Nor may such a text name a node, the name index's included.
  EXPECT_EQ(ErrorCode(S(phone).database().get({"usernames", "Ann\xC3\x28"})), backend::InvalidPath);
}

TEST_F(BadTextTest, ABrokenNameAlreadyStoredIsReadMendedAtEverySignIn) {
  auto& phone = AddPhone();
  auto user = RegisterVerified(phone, "old@example.com", "Old");
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(server->config().databasePath.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "UPDATE accounts SET display_name = ?1 WHERE uid = ?2", -1, &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(st, 1, "Old\xC3\x28", -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, user.uid.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(raw);
  }
  for (int run = 0; run < 2; ++run) {
    auto& now = *phones[0];
    S(now).auth().signOut();
    auto in = S(now).auth().signIn("old@example.com", "secret-pass");
    ExpectOk(in);
    EXPECT_EQ(in.result().displayName, "Old\xEF\xBF\xBD(");
    // The kept sign-in is written and read back on the next start.
    auto& again = RestartPhone(0);
    ASSERT_TRUE(S(again).auth().currentUser().has_value());
    EXPECT_EQ(S(again).auth().currentUser()->displayName, "Old\xEF\xBF\xBD(");
  }
}

}  // namespace
