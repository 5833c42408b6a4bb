// `citygame menu` runs the shipped sample scripts one after another on one
// store file, as a player would over several runs of the app.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "apps/RunCitygame.h"

namespace fs = std::filesystem;
using apptest::RunCitygame;

namespace {

// Gives each test a temporary directory of its own, which holds the one store file that its runs
// share. What one Menu call leaves in backend.sqlite is there for the next, while another test
// starts from an empty directory.
class MenuCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random draws in the name keep test processes running at the same time out of each
    // other's directory.
    dir = fs::temp_directory_path() / ("citygame-menu-verb-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload taking an error_code does not throw, so a directory that can't be removed does
    // not fail the test.
    fs::remove_all(dir, ec);
  }
  // Takes a bare file name from the content's input folder and runs it to the end as a separate
  // process. The 2>&1 joins error output to standard output, so a check on the result's text
  // covers both streams.
  apptest::Result Menu(const std::string& script, double seconds = 8) {
    return RunCitygame("menu --script " + std::string(CITYGAME_CONTENT_DIR) + "/input/" + script + " --db " +
                       (dir / "backend.sqlite").string() + " --seconds " + std::to_string(seconds) + " 2>&1");
  }
  fs::path dir;
};

}  // namespace

// The four runs must stay in this order on one store: the first makes the Rider account, the
// second renames it and logs out, the third tries failing sign-ins and the last deletes the
// account. ASSERT on each exit code stops the test early, since a later run means little after a
// failed one.
TEST_F(MenuCommandTest, TheSampleScriptsRegisterVerifySignInRenameLogOutAndDelete) {
  auto reg = Menu("menu_register.txt");
  ASSERT_EQ(reg.code, 0) << reg.out;
  EXPECT_NE(reg.out.find("scene: MainMenu loaded"), std::string::npos) << reg.out;
  EXPECT_NE(reg.out.find("+RegisterScreen"), std::string::npos) << reg.out;
  EXPECT_NE(reg.out.find("message VerificationMessage: \"Пожалуйста, подтвердите"), std::string::npos) << reg.out;
  EXPECT_NE(reg.out.find("outbox: opened the newest link, to rider@example.com: verified"), std::string::npos) << reg.out;
  EXPECT_NE(reg.out.find("scene: MainMenu reloaded"), std::string::npos) << reg.out;
  EXPECT_NE(reg.out.find("profile: name \"Rider\", ID: "), std::string::npos) << reg.out;
  EXPECT_EQ(reg.out.find("secret-pass"), std::string::npos) << "a password never reaches the output";

  // The next run keeps the sign-in: rename, the own name refused, a prefix, log-out.
  auto account = Menu("menu_account.txt");
  ASSERT_EQ(account.code, 0) << account.out;
  EXPECT_NE(account.out.find("profile: name \"Rider\""), std::string::npos) << account.out;
  EXPECT_NE(account.out.find("profile: name \"Rider2\""), std::string::npos) << account.out;
  EXPECT_NE(account.out.find("message RenameWarning: \"Новое имя пользователя уже занято\" (#FF0000FF)"),
            std::string::npos)
      << account.out;
  EXPECT_NE(account.out.find("profile: name \"[VIP]Rider2\""), std::string::npos) << account.out;
  EXPECT_NE(account.out.find("+LoginButton"), std::string::npos) << "the guest look after log-out\n" << account.out;

  auto errors = Menu("menu_signin_errors.txt");
  ASSERT_EQ(errors.code, 0) << errors.out;
  EXPECT_NE(errors.out.find("message LoginWarning: \"Неверный Пароль\" (#FF0000FF)"), std::string::npos) << errors.out;
  EXPECT_NE(errors.out.find("message LoginWarning: \"Wrong Password\" (#FF0000FF)"), std::string::npos) << errors.out;
  EXPECT_NE(errors.out.find("message LoginWarning: \"Account does not exist\""), std::string::npos) << errors.out;
  EXPECT_NE(errors.out.find("message RegisterWarning: \"Password Does Not Match!\""), std::string::npos) << errors.out;

  auto gone = Menu("menu_delete.txt");
  ASSERT_EQ(gone.code, 0) << gone.out;
  EXPECT_NE(gone.out.find("Аккаунт успешно удален."), std::string::npos) << gone.out;
  EXPECT_NE(gone.out.find("message RegisterWarning: \"This email is already in use.\""), std::string::npos) << gone.out;
}

// Of the three script lines, the first has a word where the time belongs and the second an unknown
// verb.
TEST_F(MenuCommandTest, ABadScriptLineIsReportedAndABadCommandLineExitsTwo) {
  fs::path script = dir / "bad.txt";
  std::ofstream(script) << "soon outbox open\n0.5 frobnicate Nothing\n0.5 button SignIn click\n";
  auto r = RunCitygame("menu --script " + script.string() + " --db " + (dir / "backend.sqlite").string() +
                       " --seconds 2 2>&1");
  // Bad script lines do not fail the run: it still exits 0 and prints its closing line.
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("bad.txt:1: a malformed outbox line is skipped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bad.txt:2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("menu: ran"), std::string::npos) << r.out;
  // A missing script, an unknown option and an in-memory store each exit with 2.
  EXPECT_EQ(RunCitygame("menu --db " + (dir / "x.sqlite").string() + " 2>&1").code, 2);
  EXPECT_EQ(RunCitygame("menu --script " + script.string() + " --bogus 2>&1").code, 2);
  EXPECT_EQ(RunCitygame("menu --script " + script.string() + " --db :memory: 2>&1").code, 2);
  // The refused command line names this file, so its absence shows that arguments are checked
  // before the store is created.
  EXPECT_FALSE(fs::exists(dir / "x.sqlite"));
}
