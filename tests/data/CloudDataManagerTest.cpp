/*
 * Checks how data::CloudDataManager adds experience and kill and death totals to an account's
 * stored profile, and what the player sees of it. The tests store a profile, start award routines
 * on the fixture's host and step frames until they end; then they compare the backend's node, the
 * local asset, the toasts and the log. Stored values are put in place after sign-up, since the
 * writes use the account's id and session token. A second fixture adds a tablet on the same
 * server, so that awards from two clients can overlap on one node.
 */
#include <climits>
#include <filesystem>

#include "CloudFixture.h"
#include "data/CloudDataManager.h"
#include "data/NotificationManager.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Ui.h"

namespace {

using datatest::CloudFixture;
using Cb = data::CloudSave::Callback;

class CloudDataManagerTest : public CloudFixture {
 protected:
  void SetUp() override {
    CloudFixture::SetUp();
    ASSERT_TRUE(client->scene().Instantiate("NotificationManager"));
    manager = &client->scene().CreateGameObject("CloudDataManager")->AddComponent<data::CloudDataManager>();
    // The manager shares the fixture's profile and weapon assets, so a test can read an award's
    // local effect through `profile`.
    manager->DBreference = root();
    manager->playerData = profile;
    manager->weaponDataSO = weapons;
  }
  // `stored` is the account's profile before this phone loads it.
  void SignInAndLoad(const std::string& stored = "") {
    // Sign-up comes first because the path below needs the new uid and Put writes with the
    // session's token.
    user = SignUp();
    manager->user = user;
    if (!stored.empty()) Put({"users", user.uid, "PlayerData"}, stored);
    auto r = Run([&](Cb cb) { return data::CloudSave::LoadDataCour(*profile, root(), user, cb); });
    // Only asks that the callback ran: for an account without a stored profile the load reports
    // false, and that is fine here.
    EXPECT_TRUE(r.has_value());
  }
  // Scans the scene's text objects, so it sees the toasts that exist at this moment, not a history
  // of them.
  std::vector<std::string> Toasts() {
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the start of a text, so labels that
    // merely contain these words are skipped.
    for (auto* t : client->scene().FindObjectsOfType<engine::Text>())
      if (t->text.rfind("Experience", 0) == 0 || t->text.rfind("Level", 0) == 0) out.push_back(t->text);
    return out;
  }
  void RunOnHost(engine::Routine r) {
    engine::RoutineHandle h = host->StartRoutine(std::move(r));
    StepUntil([&] { return !h.running(); });
  }
  // Reads the backend's copy, which can differ from the local `profile` asset.
  backend::Snapshot Profile() { return Stored({"users", user.uid, "PlayerData"}); }

  data::CloudDataManager* manager = nullptr;
  backend::User user;
};

TEST_F(CloudDataManagerTest, WithoutASignedInPlayerNothingIsWrittenOrShown) {
  RunOnHost(manager->AddXPOnServer(50));
  RunOnHost(manager->AddKD(3, 1));
  // Counted before SaveAmmo below, whose longer message contains this same fragment and would
  // raise the count to 3.
  EXPECT_EQ(LogCount("Пользователь не авторизован."), 2u);
  EXPECT_TRUE(Toasts().empty());
  manager->SaveAmmo();
  // No routine handle is held for SaveAmmo, so a few frames are stepped instead of waiting for an
  // end.
  Step(3);
  EXPECT_EQ(LogCount("Пользователь не авторизован. Сохранение данных невозможно."), 1u);
}

TEST_F(CloudDataManagerTest, AnAwardThatLevelsUpShowsBothToasts) {
  SignInAndLoad();
  // Written after the load, so the local asset does not know the 80. The award must start from the
  // stored value: 80 + 50 = 130, which passes the 100 of level 1 and leaves 30 at level 2. From a
  // local 0 it would be 50 at level 1.
  Put({"users", user.uid, "PlayerData", "currentXP"}, "80");
  engine::RoutineHandle h = host->StartRoutine(manager->AddXPOnServer(50));
  // Waits for the first toast and not for the routine's end, because the routine goes on to show
  // the level toast.
  StepUntil([&] { return Toasts().size() == 1; });
  EXPECT_EQ(Toasts(), (std::vector<std::string>{"Experience received! 50"}));
  EXPECT_EQ(profile->currentLevel, 2);
  EXPECT_EQ(profile->currentXP, 30);
  EXPECT_EQ(profile->xpToNextLevel, 200);
  EXPECT_EQ(Profile().child("currentXP").text(), "30");
  EXPECT_EQ(Profile().child("currentLevel").text(), "2");
  // 30 frames of 1/60 s are half a second, inside the one-second pause.
  Step(30);
  EXPECT_EQ(Toasts().size(), 1u) << "the level toast waits a second";
  StepUntil([&] { return !h.running(); });
  auto toasts = Toasts();
  // Searches the list instead of comparing it whole, so the check holds whether or not the first
  // toast is still there.
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Level increased! 2"), toasts.end());
  EXPECT_TRUE(LogCount("Опыт обновлён. Добавлено 50 XP. Текущий уровень: 2"));
}

TEST_F(CloudDataManagerTest, AnAwardBelowTheThresholdShowsOnlyTheExperience) {
  SignInAndLoad();
  RunOnHost(manager->AddXPOnServer(10));
  EXPECT_EQ(Toasts(), (std::vector<std::string>{"Experience received! 10"}));
  EXPECT_EQ(Profile().child("currentXP").text(), "10");
}

TEST_F(CloudDataManagerTest, OverlappingAwardsAndTotalsAddEachAmountOnce) {
  SignInAndLoad(R"({"currentXP":10,"kills":5,"deaths":2,"currentLevel":1})");
  // The match results start both in one frame; a second match's totals arrive meanwhile.
  engine::RoutineHandle a = host->StartRoutine(manager->AddXPOnServer(20));
  engine::RoutineHandle b = host->StartRoutine(manager->AddKD(3, 1));
  engine::RoutineHandle c = host->StartRoutine(manager->AddKD(1, 1));
  engine::RoutineHandle d = host->StartRoutine(manager->AddXPOnServer(5));
  StepUntil([&] { return !a.running() && !b.running() && !c.running() && !d.running(); });
  auto p = Profile();
  // 10 + 20 + 5 = 35, kills 5 + 3 + 1 = 9, deaths 2 + 1 + 1 = 4. An award that wrote back a total
  // read before another one's write would lose that other amount.
  EXPECT_EQ(p.child("currentXP").text(), "35");
  EXPECT_EQ(p.child("kills").text(), "9");
  EXPECT_EQ(p.child("deaths").text(), "4");
  EXPECT_EQ(profile->kills, 9);
  EXPECT_EQ(profile->deaths, 4);
}

TEST_F(CloudDataManagerTest, TotalsStayWithinRangeAndMissingOnesCountAsZero) {
  SignInAndLoad();
  // One below INT_MAX, so adding 5 has to stop at INT_MAX and not wrap to a negative number; the
  // absent deaths start from 0 and become 3.
  Put({"users", user.uid, "PlayerData"}, R"({"kills":2147483646})");
  RunOnHost(manager->AddKD(5, 3));
  EXPECT_EQ(Profile().child("kills").text(), std::to_string(INT_MAX));
  EXPECT_EQ(Profile().child("deaths").text(), "3");
}

TEST_F(CloudDataManagerTest, AStoredValueThatIsNotANumberIsNeverWritten) {
  SignInAndLoad();
  // One unreadable total stops the whole update: deaths would be 1 + 3 = 4 if written by itself,
  // yet it must stay 1.
  Put({"users", user.uid, "PlayerData"}, R"({"kills":"many","deaths":1})");
  RunOnHost(manager->AddKD(5, 3));
  EXPECT_EQ(Profile().child("kills").text(), "many");
  EXPECT_EQ(Profile().child("deaths").text(), "1");
}

TEST_F(CloudDataManagerTest, AReadErrorEndsTheAward) {
  SignInAndLoad();
  // Changes just the manager's copy of the user. The session still belongs to the real account, so
  // the server refuses the read.
  manager->user->uid = "notMine";
  RunOnHost(manager->AddXPOnServer(10));
  EXPECT_TRUE(LogCount("Ошибка при загрузке опыта: Permission denied"));
  EXPECT_TRUE(Toasts().empty());
}

TEST_F(CloudDataManagerTest, OneHolderSurvivesAndASecondRemovesItself) {
  EXPECT_EQ(data::CloudDataManager::instance(), manager);
  auto* second = &client->scene().CreateGameObject("Copy")->AddComponent<data::CloudDataManager>();
  // One frame is enough for the duplicate's object to leave the scene.
  Step();
  EXPECT_EQ(data::CloudDataManager::instance(), manager);
  EXPECT_EQ(client->scene().Find("Copy"), nullptr);
  (void)second;
  EXPECT_TRUE(manager->gameObject().persistent());
}

// A second device signed in to the same account, stepped in lockstep with the first.
class TwoDevicesTest : public CloudDataManagerTest {
 protected:
  // Needs the phone to have signed up already, as it signs in to that account with SignUp's
  // default e-mail and password.
  void AddTablet() {
    engine::ClientOptions o;
    o.name = "tablet";
    o.content = testsupport::RepoContent();
    // Lies inside the phone's directory, so the base TearDown removes it too.
    o.dataDir = (dir / "tablet").string();
    std::filesystem::create_directories(o.dataDir);
    tablet = std::make_unique<engine::Client>(o);
    tabletSession = backend::Session::Attach(*tablet, server);
    engine::CurrentClientScope in(*tablet);
    auto signIn = tabletSession->auth().signIn("player@example.com", "secret-pass");
    // The fixture's StepUntil is given the phone's client, so the condition also steps the tablet,
    // whose sign-in has to progress.
    StepUntil([&] {
      tablet->Step(1.0f / 60);
      return signIn.done();
    });
    ASSERT_TRUE(signIn.done() && !signIn.failed());
    ASSERT_TRUE(tablet->scene().Instantiate("NotificationManager"));
    tabletHost = &tablet->scene().CreateGameObject("host")->AddComponent<datatest::Host>();
    tabletManager = &tablet->scene().CreateGameObject("CloudDataManager")->AddComponent<data::CloudDataManager>();
    tabletManager->DBreference = tabletSession->database().root();
    tabletProfile = tablet->assets().Get<data::PlayerData>("PlayerData");
    tabletManager->playerData = tabletProfile;
    tabletManager->user = signIn.result();
    auto loaded = std::make_shared<std::optional<bool>>();
    engine::RoutineHandle h = tabletHost->StartRoutine(data::CloudSave::LoadDataCour(
        *tabletProfile, tabletManager->DBreference, signIn.result(), [loaded](bool ok) { *loaded = ok; }));
    StepBoth([&] { return !h.running(); });
  }
  // StartRoutine can run the first part of a routine at once, so the tablet has to be the current
  // client during the call.
  engine::RoutineHandle OnTablet(engine::Routine r) {
    engine::CurrentClientScope in(*tablet);
    return tabletHost->StartRoutine(std::move(r));
  }
  // One frame of each client per round keeps their clocks level. 3000 rounds are 50 simulated
  // seconds; after that the last check fails the test instead of looping for ever.
  template <class F>
  void StepBoth(F done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      client->Step(1.0f / 60);
      tablet->Step(1.0f / 60);
    }
    EXPECT_TRUE(done());
  }
  // The tablet goes first, because the base class then lets go of the server and deletes the
  // directory that holds the tablet's data.
  void TearDown() override {
    tabletSession.reset();
    tablet.reset();
    CloudDataManagerTest::TearDown();
  }
  std::unique_ptr<engine::Client> tablet;
  std::shared_ptr<backend::Session> tabletSession;
  datatest::Host* tabletHost = nullptr;
  data::CloudDataManager* tabletManager = nullptr;
  data::PlayerData* tabletProfile = nullptr;
};

TEST_F(TwoDevicesTest, TotalsAndAwardsFinishedInTheSameFrameOnTwoDevicesEachCountOnce) {
  SignInAndLoad(R"({"currentXP":10,"kills":5,"deaths":2,"currentLevel":1,"availablePixels":400})");
  AddTablet();
  engine::RoutineHandle a = host->StartRoutine(manager->AddXPOnServer(20));
  engine::RoutineHandle b = host->StartRoutine(manager->AddKD(3, 1));
  engine::RoutineHandle c = OnTablet(tabletManager->AddXPOnServer(30));
  engine::RoutineHandle d = OnTablet(tabletManager->AddKD(2, 2));
  StepBoth([&] { return !a.running() && !b.running() && !c.running() && !d.running(); });
  auto p = Profile();
  // 10 + 20 + 30 = 60, kills 5 + 3 + 2 = 10 and deaths 2 + 1 + 2 = 5, whichever device writes
  // first.
  EXPECT_EQ(p.child("currentXP").text(), "60");
  EXPECT_EQ(p.child("kills").text(), "10");
  EXPECT_EQ(p.child("deaths").text(), "5");
  EXPECT_EQ(p.child("availablePixels").text(), "400") << "the award leaves the rest of the profile alone";
}

TEST_F(TwoDevicesTest, PixelRaisesOnTwoDevicesBothCount) {
  SignInAndLoad(R"({"availablePixels":400})");
  AddTablet();
  // Both devices loaded 400, so their local counts become 450 and 470. Storing either as it stands
  // would drop the other's raise; adding the raises gives 400 + 50 + 70 = 520.
  profile->availablePixels += 50;
  tabletProfile->availablePixels += 70;
  std::optional<bool> here, there;
  engine::RoutineHandle a = host->StartRoutine(
      data::CloudSave::SaveAvailablePixelsCour(*profile, root(), user, [&](bool ok) { here = ok; }));
  engine::RoutineHandle b = OnTablet(data::CloudSave::SaveAvailablePixelsCour(
      *tabletProfile, tabletManager->DBreference, *tabletManager->user, [&](bool ok) { there = ok; }));
  StepBoth([&] { return !a.running() && !b.running(); });
  EXPECT_EQ(here, true);
  EXPECT_EQ(there, true);
  EXPECT_EQ(Profile().child("availablePixels").text(), "520");
  // A later raise adds only itself.
  profile->availablePixels += 5;
  engine::RoutineHandle c = host->StartRoutine(data::CloudSave::SaveAvailablePixelsCour(*profile, root(), user, nullptr));
  StepBoth([&] { return !c.running(); });
  EXPECT_EQ(Profile().child("availablePixels").text(), "525");
}

TEST_F(CloudDataManagerTest, AnAwardWithoutALoadedProfileStoresTheExperienceAndLevel) {
  user = SignUp();
  manager->user = user;
  Put({"users", user.uid, "PlayerData"}, R"({"currentXP":80,"currentLevel":1,"availablePixels":400,"kills":7})");
  // The award needs no earlier load because it touches the experience and level alone: 80 + 50 =
  // 130 becomes level 2 with 30, and the pixels and kills stay as stored.
  RunOnHost(manager->AddXPOnServer(50));
  auto p = Profile();
  EXPECT_EQ(p.child("currentXP").text(), "30");
  EXPECT_EQ(p.child("currentLevel").text(), "2");
  EXPECT_EQ(p.child("availablePixels").text(), "400");
  EXPECT_EQ(p.child("kills").text(), "7");
  EXPECT_EQ(profile->currentLevel, 2);
  EXPECT_EQ(profile->currentXP, 30);
  auto toasts = Toasts();
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Experience received! 50"), toasts.end());
}

TEST_F(CloudDataManagerTest, AnAwardThatCannotBeStoredShowsNothing) {
  SignInAndLoad();
  // Replaces the node after the load, so the award itself meets the bad text. The toast depends on
  // the write: when that is refused, none appears.
  Put({"users", user.uid, "PlayerData"}, R"({"currentXP":"lots"})");
  RunOnHost(manager->AddXPOnServer(50));
  EXPECT_TRUE(Toasts().empty());
  EXPECT_EQ(Profile().child("currentXP").text(), "lots");
  EXPECT_TRUE(LogCount("Значение 'currentXP' в облаке не является целым числом: lots"));
}

}  // namespace
