// Who plays: the account behind a fresh sign-in token, checked by the room
// service, on the in-process hub and on a roomserver process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "LauncherContent.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Ui.h"
#include "rooms/AccountVerifier.h"
#include "rooms/Launcher.h"
#include "support/MultiClient.h"
#include "support/RealTimeUntil.h"
#include "support/RoomServerProcess.h"

using rooms::Launcher;
using roomstest::LauncherContent;
using testsupport::MultiClient;

namespace {

// Launcher menus on several phones sign in to a small backend store and then connect, so the id a
// player gets in a room can be compared with the account's uid. Accounts owns that store, and Make
// gives the same server to each phone's session and to the hub's verifier, so a token issued by
// one is judged by the other. The last test puts a server process in the hub's place, and the two
// sides then share the database path. Moving acc.offset shifts the store's clock and makes tokens
// old without waiting. Sign-in has to finish before Play is pressed, since a phone that connects
// without an account plays as a guest.
const char* const kPassword = "secret-pass";
// Compared with the whole notification text for equality, so it has to match the launcher's
// wording to the character, both exclamation marks included.
const char* const kDuplicate = "You are already connected on another device!!";

// A throw-away store in a file, its clock the wall clock moved by the test.
struct Accounts {
  // Named with two random numbers, so runs at the same time on one machine do not open each
  // other's database.
  std::filesystem::path dir;
  std::shared_ptr<backend::EmbeddedServer> server;
  // Seconds added to the wall clock. The clock lambda reads it on each call, so a test can change
  // it while the server is open.
  double offset = 0;
  Accounts() {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("citygame-identity-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    auto cfg = backend::Config::ForTests();
    cfg.databasePath = path();
    // Short enough that the tests' jumps clearly pass it: moving 120 seconds on leaves a token 60
    // seconds past its end.
    cfg.idTokenSeconds = 60;
    // The lambda keeps a pointer to this object, so an Accounts has to stay where it was built for
    // as long as the server may ask for the time.
    cfg.clock = [this] { return Wall() + offset; };
    server = backend::EmbeddedServer::Open(cfg);
  }
  ~Accounts() {
    // The server reference is dropped before the directory goes, so the database is not removed
    // from under this holder. The error_code overload reports a failed removal without throwing,
    // which a destructor must not do.
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string path() const { return (dir / "backend.sqlite").string(); }
  static double Wall() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  // A verified account with a display name; its id.
  std::string Verified(const std::string& email, const std::string& name) {
    auto g = server->CreateUser(email, kPassword);
    EXPECT_TRUE(g.ok());
    EXPECT_TRUE(server->SetDisplayName(g.value.sessionToken, name).ok());
    EXPECT_TRUE(server->SendEmailVerification(g.value.sessionToken).ok());
    auto mails = server->Outbox(1);
    EXPECT_TRUE(mails.ok() && !mails.value.empty());
    // EXPECT_TRUE lets the function run on after a failure, so the outbox is tested again before
    // its first mail is read.
    if (mails.ok() && !mails.value.empty()) EXPECT_TRUE(server->OpenVerificationLink(mails.value[0].link).ok());
    // Ends the session used for the setup. The phones later sign in with the password and get
    // sessions of their own.
    server->SignOut(g.value.sessionToken);
    return g.value.user.uid;
  }
  // An id token of the account, issued now (by the store's clock).
  std::string IdToken(const std::string& email) {
    // Each call opens a session, takes a token from it and signs out again. The token a test
    // presents therefore comes from a session that has already ended.
    auto g = server->SignIn(email, kPassword);
    EXPECT_TRUE(g.ok());
    auto t = server->IssueIdToken(g.value.sessionToken);
    server->SignOut(g.value.sessionToken);
    return t.value;
  }
};

// Keeps the latest disconnect cause, with an empty optional meaning that none has been heard yet.
// It is registered by address, so it has to be removed from the client before it goes out of
// scope.
struct CauseRecorder : net::Callbacks {
  std::optional<net::DisconnectCause> cause;
  void onDisconnected(net::DisconnectCause c) override { cause = c; }
};

// A missing or non-text id comes back as an empty string, so a comparison with the expected id
// fails with a readable message instead of following a null pointer.
std::string UserIdOf(net::Client& n) {
  const net::Value* v = n.localPlayer().prop(net::kUserIdKey);
  return v && v->isString() ? v->asString() : "";
}

class LauncherIdentityTest : public ::testing::Test {
 protected:
  void Make(int phones) {
    testsupport::MultiClientOptions o;
    o.content = LauncherContent();
    mc = std::make_unique<MultiClient>(phones, o);
    // Set before any phone connects, so the first token is already judged by the test's store.
    mc->hub().SetVerifier(std::make_shared<rooms::AccountVerifier>(acc.server));
    for (int i = 0; i < phones; ++i) {
      // Pushed in phone order, because SignIn uses the phone number as the index into sessions. A
      // test that calls Make again has to clear the vector first.
      sessions.push_back(backend::Session::Attach(mc->client(i), acc.server));
      engine::CurrentClientScope scope(mc->client(i));
      mc->client(i).prefs().SetString("NickName", "Rider" + std::to_string(i));
      ASSERT_TRUE(mc->scene(i).LoadSceneNow("LauncherMenu"));
    }
  }
  void SignIn(int i, const std::string& email) {
    auto t = mc->With(i, [&] { return sessions[size_t(i)]->auth().signIn(email, kPassword); });
    // The sign-in is a task that finishes while the phones are being stepped, so its result is
    // read after done() turns true.
    ASSERT_TRUE(mc->RunUntil([&] { return t.done(); }));
    ASSERT_FALSE(t.failed()) << t.error().message;
  }
  // Looked up afresh each time, because loading a scene replaces its objects. The result is null
  // while the scene has no launcher, which is why PlayAndReachLobby tests it inside its wait.
  Launcher* launcher(int i) { return mc->scene(i).FindObjectOfType<Launcher>(); }
  bool PlayAndReachLobby(int i) {
    mc->With(i, [&] { launcher(i)->playbtn->SetIsOn(true); return 0; });
    return mc->RunUntil([&] { return launcher(i) && launcher(i)->isInLobby; });
  }
  void Create(int i, const std::string& room) {
    launcher(i)->input_Create->SetText(room);
    mc->With(i, [&] { launcher(i)->CreateRoom(); return 0; });
  }
  void Join(int i, const std::string& room) {
    launcher(i)->input_Join->SetText(room);
    mc->With(i, [&] { launcher(i)->JoinRoom(); return 0; });
  }

  // Declared first and so destroyed last: the sessions and the hub with its verifier let go of the
  // server before the store's directory is removed.
  Accounts acc;
  std::unique_ptr<MultiClient> mc;
  std::vector<std::shared_ptr<backend::Session>> sessions;
};

}  // namespace

TEST_F(LauncherIdentityTest, ASignedInPlayerPlaysUnderItsAccountIdAndASecondDeviceIsRefused) {
  std::string uid = acc.Verified("rider@example.com", "Rider");
  Make(3);
  SignIn(0, "rider@example.com");
  SignIn(1, "rider@example.com");
  // Phone 2 has not signed in and takes the guest's way. Phones 0 and 1 both reach the lobby on
  // one account, so the refusal below belongs to entering the room and not to connecting.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(PlayAndReachLobby(i)) << i;
  Create(0, "Arena");
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(0).inRoom(); }));
  EXPECT_EQ(UserIdOf(mc->net(0)), uid);
  Join(2, "Arena");
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(2).inRoom(); }));
  // The number is the actor's and not the phone's: phone 2 is the second to enter this room, after
  // its creator.
  EXPECT_EQ(UserIdOf(mc->net(2)), "Guest_2");
  // Points into the room's own player list, so it is used before the phones are stepped again.
  const net::Player* first = nullptr;
  for (auto& p : mc->net(2).room()->players)
    if (p.actor == 1) first = &p;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->prop(net::kUserIdKey)->asString(), uid) << "every phone sees the account id";

  Join(1, "Arena");
  ASSERT_TRUE(mc->RunUntil([&] { return launcher(1)->mainNotificationText->text == kDuplicate; }));
  // The refused phone must be outside the room as well as showing the notice. The log has the same
  // message in Russian.
  EXPECT_FALSE(mc->net(1).inRoom());
  EXPECT_TRUE(mc->client(1).log().Contains("Вы уже подключены с другого устройства!"));
}

TEST_F(LauncherIdentityTest, AForgedTamperedOrExpiredTokenEndsTheConnectionAsAuthFailed) {
  acc.Verified("rider@example.com", "Rider");
  std::string good = acc.IdToken("rider@example.com");
  // The last digit becomes 0, or 1 where it was 0 already, so the copy differs from the good token
  // whatever the signature ends in.
  std::string tampered = good;
  // The signature is hex, read in either case: a digit of another value really changes it.
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  // Two hours back: a token issued at that moment with 60 seconds to live ended 7140 seconds
  // before the present. The offset returns to zero so that the check itself runs at the real time.
  acc.offset = -7200;
  std::string expired = acc.IdToken("rider@example.com");
  acc.offset = 0;
  struct Case {
    const char* what;
    std::string token;
  } cases[] = {{"forged", "bm90LWEtdG9rZW4.c2lnbmF0dXJl"}, {"tampered", tampered}, {"expired", expired}};
  for (auto& c : cases) {
    // Every case gets a new hub and phone, so a log line or a cause left by the previous token
    // cannot satisfy the checks.
    Make(1);
    CauseRecorder rec;
    // Added before the connection starts, so a refusal that comes during Connect is recorded too.
    mc->net(0).addCallbacks(&rec);
    EXPECT_FALSE(mc->Connect(0, c.token)) << c.what;
    ASSERT_TRUE(mc->RunUntil([&] { return rec.cause.has_value(); })) << c.what;
    EXPECT_EQ(*rec.cause, net::DisconnectCause::AuthFailed) << c.what;
    // The reason may be logged by the hub or by the phone, and either is accepted.
    EXPECT_TRUE(mc->hub().log().Contains("the sign-in token was not accepted") ||
                mc->client(0).log().Contains("the sign-in token was not accepted"))
        << c.what;
    // The order matters: the recorder is taken off while the client still exists, then the
    // sessions go, then the clients they were attached to.
    mc->net(0).removeCallbacks(&rec);
    sessions.clear();
    mc.reset();
  }
  // The good one still works.
  Make(1);
  // This token was issued at the start and its 60 seconds run on the wall clock, so the cases
  // above have to finish within that time.
  EXPECT_TRUE(mc->Connect(0, good));
}

TEST_F(LauncherIdentityTest, EveryConnectAndReconnectAsksForAFreshTokenSoAnExpiredOneNeverStops) {
  std::string uid = acc.Verified("rider@example.com", "Rider");
  Make(1);
  SignIn(0, "rider@example.com");
  ASSERT_TRUE(PlayAndReachLobby(0));
  // Past the token's lifetime, the launcher's reconnect gets in under the account again.
  acc.offset += 120;
  mc->With(0, [&] { launcher(0)->Connection(true); return 0; });
  // Waits for the lobby flag to fall before waiting for it to rise. Without this step the old
  // connection's flag would satisfy the next wait at once.
  ASSERT_TRUE(mc->RunUntil([&] { return !launcher(0)->isInLobby; }));
  ASSERT_TRUE(mc->RunUntil([&] { return launcher(0)->isInLobby; }));
  Create(0, "Arena");
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(0).inRoom(); }));
  EXPECT_EQ(UserIdOf(mc->net(0)), uid);
  // A lost link, later still: the rejoin carries a fresh token too.
  acc.offset += 120;
  ASSERT_TRUE(mc->hub().Cut(mc->net(0)));
  // A dropped link may still count as connecting, so both states have to be over before the rejoin
  // is asked for.
  ASSERT_TRUE(mc->RunUntil([&] { return !mc->net(0).isConnected() && !mc->net(0).isConnecting(); }, 2000));
  ASSERT_TRUE(mc->net(0).reconnectAndRejoin());
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(0).inRoom(); }));
  EXPECT_EQ(UserIdOf(mc->net(0)), uid);
  // Covers the whole run: the first connect, the launcher's reconnect and the rejoin, with the
  // store's clock moved on by 240 seconds in all.
  EXPECT_FALSE(mc->client(0).log().Contains("the sign-in token was not accepted"));
}

// The hub has a verifier here too, so having no token is treated differently from having a bad
// one: the player is let in and gets a guest id.
TEST_F(LauncherIdentityTest, AGuestConnectsWithoutAToken) {
  Make(1);
  ASSERT_TRUE(PlayAndReachLobby(0));
  Create(0, "Arena");
  ASSERT_TRUE(mc->RunUntil([&] { return mc->net(0).inRoom(); }));
  EXPECT_EQ(UserIdOf(mc->net(0)), "Guest_1");
}

// The same rules between processes: the roomserver checks tokens against the test's store file.
TEST(LauncherIdentityOverUdp, TheRoomServerKnowsTheAccountOrTheGuestAndRefusesASecondDeviceAndBadTokens) {
  // Declared before the process and the runtime, so both are gone by the time the store's files
  // are removed.
  Accounts acc;
  std::string uid = acc.Verified("rider@example.com", "Rider");
  testsupport::RoomServerProcess proc;
  int port = proc.Start(ROOMSERVER_PATH, {"--db", acc.path()});
  ASSERT_GT(port, 0);
  engine::Runtime runtime(LauncherContent());
  std::vector<std::shared_ptr<backend::Session>> sessions;
  // The server is another process with its own pace, so this wait goes by real time instead of
  // counting simulated frames.
  auto until = [&](const std::function<bool()>& done) { return testsupport::RealTimeUntil(runtime, done, 5); };
  auto phone = [&](int i) -> engine::Client& { return runtime.client(size_t(i)); };
  auto launcher = [&](int i) { return phone(i).scene().FindObjectOfType<Launcher>(); };
  for (int i = 0; i < 3; ++i) {
    engine::ClientOptions o;
    o.name = "udp" + std::to_string(i);
    engine::Client& c = runtime.AddClient(o);
    net::Client& n = net::Client::For(c);
    // The endpoint uses the port the process reported, so it can be filled in only after Start has
    // returned.
    n.settings().endpoint = "udp:127.0.0.1:" + std::to_string(port);
    n.settings().appId = "citygame";
    sessions.push_back(backend::Session::Attach(c, acc.server));
    engine::CurrentClientScope scope(c);
    c.prefs().SetString("NickName", "Rider" + std::to_string(i));
    ASSERT_TRUE(c.scene().LoadSceneNow("LauncherMenu"));
  }
  for (int i = 0; i < 2; ++i) {
    engine::CurrentClientScope scope(phone(i));
    auto t = sessions[size_t(i)]->auth().signIn("rider@example.com", kPassword);
    ASSERT_TRUE(until([&] { return t.done(); }));
    ASSERT_FALSE(t.failed());
  }
  for (int i = 0; i < 2; ++i) {
    engine::CurrentClientScope scope(phone(i));
    launcher(i)->playbtn->SetIsOn(true);
  }
  ASSERT_TRUE(until([&] { return launcher(0)->isInLobby && launcher(1)->isInLobby; }));
  {
    engine::CurrentClientScope scope(phone(0));
    launcher(0)->input_Create->SetText("Arena");
    launcher(0)->CreateRoom();
  }
  ASSERT_TRUE(until([&] { return net::Client::For(phone(0)).inRoom(); }));
  EXPECT_EQ(UserIdOf(net::Client::For(phone(0))), uid);
  {
    engine::CurrentClientScope scope(phone(1));
    launcher(1)->input_Join->SetText("Arena");
    launcher(1)->JoinRoom();
  }
  ASSERT_TRUE(until([&] { return launcher(1)->mainNotificationText->text == kDuplicate; }));

  // A token from nowhere, and one past its lifetime, are refused at the door.
  acc.offset = -7200;
  // The other process cannot see acc.offset. The token is therefore made old by issuing it in the
  // past, since moving the test's clock forward would not age it over there.
  std::string expired = acc.IdToken("rider@example.com");
  acc.offset = 0;
  for (const std::string& bad : {std::string("bm90LWEtdG9rZW4.c2lnbmF0dXJl"), expired}) {
    net::Client& n = net::Client::For(phone(2));
    CauseRecorder rec;
    n.addCallbacks(&rec);
    // Set by hand on a phone whose launcher has not connected yet, so the server meets exactly
    // this token. connectUsingSettings returning true means that the attempt began, and the
    // refusal arrives later through the callback.
    n.settings().authToken = bad;
    ASSERT_TRUE(n.connectUsingSettings());
    ASSERT_TRUE(until([&] { return rec.cause.has_value(); }));
    EXPECT_EQ(*rec.cause, net::DisconnectCause::AuthFailed);
    n.removeCallbacks(&rec);
  }

  // Nobody signed in on the third phone: it plays as a guest, named by its actor.
  net::Client::For(phone(2)).settings().authToken.clear();
  {
    engine::CurrentClientScope scope(phone(2));
    // Off first, so the second call is a real change from off to on whatever state the toggle was
    // in.
    launcher(2)->playbtn->SetIsOn(false);
    launcher(2)->playbtn->SetIsOn(true);
  }
  ASSERT_TRUE(until([&] { return launcher(2)->isInLobby; }));
  {
    engine::CurrentClientScope scope(phone(2));
    launcher(2)->input_Create->SetText("Guests");
    launcher(2)->CreateRoom();
  }
  ASSERT_TRUE(until([&] { return net::Client::For(phone(2)).inRoom(); }));
  // The third phone is alone in a new room and so is actor 1, while the guest of the in-process
  // test was actor 2.
  EXPECT_EQ(UserIdOf(net::Client::For(phone(2))), "Guest_1");
}
