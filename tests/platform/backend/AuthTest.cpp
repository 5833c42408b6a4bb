/*
 * Exercises the account side of the backend from a phone's point of view: registering, verifying
 * an address, signing in and out, restarting, and deleting an account. Most tests act through the
 * phone's auth object and then check either its cached user or the server directly. The cached
 * user can lag behind the server until reload is called, and several tests depend on that gap.
 * Time comes from the fixture's clockSeconds, so limits and expiry are crossed by adding to it
 * instead of waiting. The last fixture keeps its database in a file, so that the stored bytes can
 * be inspected.
 */
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "BackendFixture.h"
#include "platform/web/WebRequest.h"

namespace {

using backendtest::BackendTest;

class AuthTest : public BackendTest {};

TEST_F(AuthTest, RegisterVerifyThroughTheOutboxSignInAndReload) {
  auto& phone = AddPhone();
  auto& auth = S(phone).auth();
  int changes = 0;
  auto sub = auth.onStateChanged([&] { ++changes; });

  auto created = auth.createUser("new.player@example.com", "hunter22");
  ExpectOk(created);
  EXPECT_FALSE(created.result().emailVerified);
  ASSERT_TRUE(auth.currentUser());
  // Creating an account also signs it in, which is the first change. Sign-out makes it 2 and the
  // later sign-in 3, so the reload in between adds none, even though it turns emailVerified true.
  EXPECT_EQ(changes, 1);
  ExpectOk(auth.sendEmailVerification());

  auto mails = server->Outbox().value;
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].recipient, "new.player@example.com");
  EXPECT_NE(mails[0].body.find(mails[0].link), std::string::npos);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(mails[0].link.rfind("http://127.0.0.1:", 0), 0u) << "a loopback link";

  // The player opens the link: a real HTTP request to the backend's endpoint.
  auto opened = web::FetchBlocking("GET", mails[0].link, "", "", 5);
  EXPECT_EQ(opened.result, web::Result::Success) << opened.error;
  EXPECT_EQ(opened.responseCode, 200);
  // A link works once.
  auto twice = web::FetchBlocking("GET", mails[0].link, "", "", 5);
  EXPECT_EQ(twice.responseCode, 400);

  // Still unverified until reloaded.
  EXPECT_FALSE(auth.currentUser()->emailVerified);
  auto reloaded = auth.reload();
  ExpectOk(reloaded);
  EXPECT_TRUE(reloaded.result().emailVerified);
  EXPECT_TRUE(auth.currentUser()->emailVerified);

  auth.signOut();
  EXPECT_FALSE(auth.currentUser());
  EXPECT_EQ(changes, 2);
  // The address differs from the registered one in letter case, and the same uid below shows that
  // it finds the same account.
  auto signedIn = auth.signIn("New.Player@example.com", "hunter22");
  ExpectOk(signedIn);
  EXPECT_TRUE(signedIn.result().emailVerified);
  EXPECT_EQ(signedIn.result().uid, created.result().uid);
  EXPECT_EQ(changes, 3);
}

// Runs each failing input through createUser or signIn and checks the code, that neither the
// password nor an address leaks into the message, and that the failure leaves nobody signed in.
TEST_F(AuthTest, ErrorCodesTheAccountScreensMap) {
  auto& phone = AddPhone();
  auto& auth = S(phone).auth();
  // Leaves one existing account for the wrong-password and address-in-use cases, and signs out so
  // that currentUser starts empty.
  Register(phone, "taken@example.com", "right-password");
  auth.signOut();
  struct Case {
    bool create;
    std::string email, password;
    int code;
  };
  std::vector<Case> cases = {
      {false, "", "x", backend::MissingEmail},
      {false, "taken@example.com", "", backend::MissingPassword},
      {false, "not-an-address", "x", backend::InvalidEmail},
      {false, "taken@example.com", "wrong-password", backend::WrongPassword},
      {false, "nobody@example.com", "whatever", backend::UserNotFound},
      {true, "", "abcdef", backend::MissingEmail},
      {true, "fresh@example.com", "", backend::MissingPassword},
      {true, "fresh@example", "abcdef", backend::InvalidEmail},
      {true, "fresh@example.com", "abc", backend::WeakPassword},
      {true, "TAKEN@example.com", "abcdef", backend::EmailInUse},
  };
  for (auto& c : cases) {
    auto t = c.create ? auth.createUser(c.email, c.password) : auth.signIn(c.email, c.password);
    ASSERT_TRUE(Await(t));
    ASSERT_TRUE(t.failed()) << c.email;
    EXPECT_EQ(t.error().code, c.code) << c.email;
    // An empty string is found at position 0 of any text, so the leak check would fail for the
    // cases with no password.
    if (!c.password.empty()) {
      EXPECT_EQ(t.error().message.find(c.password), std::string::npos);
    }
    EXPECT_EQ(t.error().message.find("@"), std::string::npos) << "no address in an error";
    EXPECT_FALSE(auth.currentUser());
  }
  auto noUser = auth.sendEmailVerification();
  EXPECT_EQ(ErrorCode(noUser), backend::OtherAuth);
}

// Uses up the configured number of wrong guesses, which still report WrongPassword. The next
// attempt is refused before the correct password can help, until the window has passed.
TEST_F(AuthTest, SignInAttemptsAreRateLimited) {
  auto& phone = AddPhone();
  auto& auth = S(phone).auth();
  Register(phone, "target@example.com", "the-password");
  auth.signOut();
  for (int i = 0; i < server->config().signInAttempts; ++i)
    EXPECT_EQ(ErrorCode(auth.signIn("target@example.com", "guess" + std::to_string(i))), backend::WrongPassword);
  // Locked now, even with the right password.
  EXPECT_EQ(ErrorCode(auth.signIn("target@example.com", "the-password")), backend::TooManyRequests);
  // One second past the window, so the result does not depend on how the exact boundary is
  // treated.
  clockSeconds += server->config().signInWindowSeconds + 1;
  EXPECT_EQ(ErrorCode(auth.signIn("target@example.com", "the-password")), 0);
}

TEST_F(AuthTest, VerificationMailsAreRateLimited) {
  auto& phone = AddPhone();
  Register(phone, "mailer@example.com");
  auto& auth = S(phone).auth();
  for (int i = 0; i < server->config().verificationMails; ++i) ExpectOk(auth.sendEmailVerification());
  EXPECT_EQ(ErrorCode(auth.sendEmailVerification()), backend::TooManyRequests);
  // The refused request must not have put a mail in the outbox.
  EXPECT_EQ(server->Outbox().value.size(), size_t(server->config().verificationMails));
  clockSeconds += server->config().verificationWindowSeconds + 1;
  ExpectOk(auth.sendEmailVerification());
}

// Follows one kept session from its file on disk, through a restart, to sign-out, where both the
// file and the token on the server must stop working.
TEST_F(AuthTest, KeptSignInIsPrivateRestoredAndRevokedAtSignOut) {
  auto& phone = AddPhone();
  auto u = Register(phone, "keeper@example.com");
  std::string file = phone.dataDir() + "/backend_session.json";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask keeps the nine permission bits; 0600 means read and write for the owner and nothing
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Copied now because sign-out drops the session, and the checks further down need the token to
  // ask the server about it directly.
  std::string oldToken = S(phone).auth().sessionToken();

  // The next run of the app is signed in without asking.
  auto& again = RestartPhone(0);
  ASSERT_TRUE(S(again).auth().currentUser());
  EXPECT_EQ(S(again).auth().currentUser()->uid, u.uid);
  ExpectOk(S(again).auth().reload());
  ExpectOk(S(again).database().set({"users", u.uid, "Test"}, "test"));

  S(again).auth().signOut();
  EXPECT_NE(::stat(file.c_str(), &st), 0) << "the file goes at sign-out";
  StepAll();  // the revocation reaches the backend
  EXPECT_FALSE(server->Reload(oldToken).ok());
  EXPECT_EQ(server->Set(oldToken, {"users", u.uid, "Test"}, "x").error->code, backend::PermissionDenied);
  // With the file gone, a restart on the same folder has no sign-in to restore.
  auto& third = RestartPhone(0);
  EXPECT_FALSE(S(third).auth().currentUser());
}

TEST_F(AuthTest, DeletingTheAccountRevokesEverySignIn) {
  auto& phone = AddPhone("a");
  auto& other = AddPhone("b");
  auto u = Register(phone, "leaver@example.com");
  ExpectOk(S(other).auth().signIn("leaver@example.com", "secret-pass"));
  int changes = 0;
  // Subscribed after the sign-in above, so the single change counted below is the failed reload
  // that clears the cached user.
  auto sub = S(other).auth().onStateChanged([&] { ++changes; });

  ExpectOk(S(phone).auth().deleteCurrentUser());
  EXPECT_FALSE(S(phone).auth().currentUser());
  // The other phone still shows the cached account until it reloads.
  ASSERT_TRUE(S(other).auth().currentUser());
  EXPECT_EQ(ErrorCode(S(other).auth().reload()), backend::UserNotFound);
  EXPECT_FALSE(S(other).auth().currentUser());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ErrorCode(S(other).auth().signIn("leaver@example.com", "secret-pass")), backend::UserNotFound);
  // The address can be registered again (the game's own index keeps it marked).
  EXPECT_EQ(ErrorCode(S(phone).auth().createUser("leaver@example.com", "secret-pass")), 0);
  // A new uid keeps the new account apart from data stored under the old one.
  EXPECT_NE(S(phone).auth().currentUser()->uid, u.uid);
}

TEST_F(AuthTest, IdTokensProveWhoIsConnecting) {
  auto& phone = AddPhone();
  auto u = Register(phone, "player@example.com");
  auto t = S(phone).auth().idToken();
  ExpectOk(t);
  EXPECT_EQ(server->VerifyIdToken(t.result()), u.uid);
  std::string forged = t.result();
  // Guarantees a different last character: a 0 becomes 1, and anything else becomes 0.
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_FALSE(server->VerifyIdToken(forged));
  EXPECT_FALSE(server->VerifyIdToken("garbage"));
  // The same token that passed above now fails through age alone.
  clockSeconds += server->config().idTokenSeconds + 1;
  EXPECT_FALSE(server->VerifyIdToken(t.result()));
}

TEST_F(AuthTest, DisplayNameIsKeptByTheBackend) {
  auto& phone = AddPhone();
  Register(phone, "named@example.com");
  ExpectOk(S(phone).auth().setDisplayName("Вася"));
  EXPECT_EQ(S(phone).auth().currentUser()->displayName.value_or(""), "Вася");
  // The restarted phone reloads before the check, so the name compared comes from the server's
  // answer and not just from the kept session.
  auto& again = RestartPhone(0);
  auto r = S(again).auth().reload();
  ExpectOk(r);
  EXPECT_EQ(r.result().displayName.value_or(""), "Вася");
}

class AuthFileTest : public BackendTest {
 protected:
  // Called from SetUp, by which time dir already exists. The test itself never creates the install
  // folder under it.
  backend::Config MakeConfig() override {
    auto c = BackendTest::MakeConfig();
    c.databasePath = (dir.path() / "install" / "backend.sqlite").string();
    return c;
  }
};

TEST_F(AuthFileTest, PasswordsAreStoredOnlyAsArgon2idHashesInAPrivateFile) {
  auto& phone = AddPhone();
  Register(phone, "hashme@example.com", "PlainTextPassword123");
  std::string sessionToken = S(phone).auth().sessionToken();
  // Each phone was attached with a shared pointer to the server, so the phones go first; a
  // remaining reference would keep the database open past the reset.
  phones.clear();
  server.reset();  // closes the file
  std::string path = (dir.path() / "install" / "backend.sqlite").string();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // No permission bit may be set for group or others; the owner's bits are left unchecked.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.find("PlainTextPassword123"), std::string::npos);
  EXPECT_EQ(bytes.find(sessionToken), std::string::npos);
  // Finding the hash prefix also shows that the account really reached this file, without which
  // the two absence checks above would prove nothing.
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
}

// The other tests start from the ForTests settings, so this one pins the defaults: full-cost
// hashing and worker mode.
TEST(AuthStandalone, DefaultHashingIsTheInteractiveLevel) {
  auto c = backend::Config::Default();
  EXPECT_FALSE(c.fastPasswordHashing);
  EXPECT_EQ(c.mode, backend::Config::Mode::Worker);
}

}  // namespace
