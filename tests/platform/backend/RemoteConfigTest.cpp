/*
 * Follows configuration values from a seed file through the server to a phone. On the phone, fetch
 * only brings values in, activate makes them current, and getString reads the current ones. The
 * second test opens a server twice on one database file to show that seeding again does not
 * overwrite a changed value.
 */
#include <fstream>

#include "BackendFixture.h"

namespace {

using backendtest::BackendTest;

class RemoteConfigTest : public BackendTest {
 protected:
  backend::Config MakeConfig() override {
    auto c = BackendTest::MakeConfig();
    c.remoteConfigSeedFile = (dir.path() / "remote_config.json").string();
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // server reads it.
    std::ofstream(c.remoteConfigSeedFile) << R"({"main_menu_message":"Привет!","other":"x"})";
    return c;
  }
};

TEST_F(RemoteConfigTest, SeededValuesAreFetchedActivatedAndRead) {
  auto& phone = AddPhone();
  auto& rc = S(phone).remoteConfig();
  EXPECT_EQ(rc.getString("main_menu_message"), "");
  // A maximum age of 0 accepts no cached values and forces a real fetch.
  ExpectOk(rc.fetch(0));
  EXPECT_EQ(rc.getString("main_menu_message"), "") << "not active before activate";
  auto act = rc.activate();
  ExpectOk(act);
  EXPECT_TRUE(act.result());
  EXPECT_EQ(rc.getString("main_menu_message"), "Привет!");
  EXPECT_EQ(rc.getString("missing"), "");

  // The operator changes a value; a fetch within the maximum age keeps the cached one.
  ASSERT_TRUE(server->SetRemoteConfig("main_menu_message", "Новости").ok());
  ExpectOk(rc.fetch(3600));
  auto same = rc.activate();
  ExpectOk(same);
  // Activation succeeded as a request, but false reports that there was nothing new to make
  // current.
  EXPECT_FALSE(same.result());
  EXPECT_EQ(rc.getString("main_menu_message"), "Привет!");
  ExpectOk(rc.fetch(0));
  ExpectOk(rc.activate());
  EXPECT_EQ(rc.getString("main_menu_message"), "Новости");
}

TEST_F(RemoteConfigTest, SeedingKeepsWhatTheOperatorSet) {
  auto c = MakeConfig();
  c.databasePath = (dir.path() / "rc.sqlite").string();
  {
    auto first = backend::EmbeddedServer::Open(c);
    ASSERT_TRUE(first->ok()) << first->failure();
    ASSERT_TRUE(first->SetRemoteConfig("main_menu_message", "set by hand").ok());
  }
  // Opens the same file with the same seed, so both keys are offered a second time.
  auto reopened = backend::EmbeddedServer::Open(c);
  auto values = reopened->RemoteConfigValues();
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(values.value["main_menu_message"], "set by hand");
  EXPECT_EQ(values.value["other"], "x");
}

}  // namespace
