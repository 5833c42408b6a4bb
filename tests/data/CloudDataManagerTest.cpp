#include <climits>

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
    manager->DBreference = root();
    manager->playerData = profile;
    manager->weaponDataSO = weapons;
  }
  // `stored` is the account's profile before this phone loads it.
  void SignInAndLoad(const std::string& stored = "") {
    user = SignUp();
    manager->user = user;
    if (!stored.empty()) Put({"users", user.uid, "PlayerData"}, stored);
    auto r = Run([&](Cb cb) { return data::CloudSave::LoadDataCour(*profile, root(), user, cb); });
    EXPECT_TRUE(r.has_value());
  }
  std::vector<std::string> Toasts() {
    std::vector<std::string> out;
    for (auto* t : client->scene().FindObjectsOfType<engine::Text>())
      if (t->text.rfind("Experience", 0) == 0 || t->text.rfind("Level", 0) == 0) out.push_back(t->text);
    return out;
  }
  void RunOnHost(engine::Routine r) {
    engine::RoutineHandle h = host->StartRoutine(std::move(r));
    StepUntil([&] { return !h.running(); });
  }
  backend::Snapshot Profile() { return Stored({"users", user.uid, "PlayerData"}); }

  data::CloudDataManager* manager = nullptr;
  backend::User user;
};

TEST_F(CloudDataManagerTest, WithoutASignedInPlayerNothingIsWrittenOrShown) {
  RunOnHost(manager->AddXPOnServer(50));
  RunOnHost(manager->AddKD(3, 1));
  EXPECT_EQ(LogCount("Пользователь не авторизован."), 2u);
  EXPECT_TRUE(Toasts().empty());
  manager->SaveAmmo();
  Step(3);
  EXPECT_EQ(LogCount("Пользователь не авторизован. Сохранение данных невозможно."), 1u);
}

TEST_F(CloudDataManagerTest, AnAwardThatLevelsUpShowsBothToasts) {
  SignInAndLoad();
  Put({"users", user.uid, "PlayerData", "currentXP"}, "80");
  engine::RoutineHandle h = host->StartRoutine(manager->AddXPOnServer(50));
  StepUntil([&] { return Toasts().size() == 1; });
  EXPECT_EQ(Toasts(), (std::vector<std::string>{"Experience received! 50"}));
  EXPECT_EQ(profile->currentLevel, 2);
  EXPECT_EQ(profile->currentXP, 30);
  EXPECT_EQ(profile->xpToNextLevel, 200);
  EXPECT_EQ(Profile().child("currentXP").text(), "30");
  EXPECT_EQ(Profile().child("currentLevel").text(), "2");
  Step(30);
  EXPECT_EQ(Toasts().size(), 1u) << "the level toast waits a second";
  StepUntil([&] { return !h.running(); });
  auto toasts = Toasts();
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
  EXPECT_EQ(p.child("currentXP").text(), "35");
  EXPECT_EQ(p.child("kills").text(), "9");
  EXPECT_EQ(p.child("deaths").text(), "4");
  EXPECT_EQ(profile->kills, 9);
  EXPECT_EQ(profile->deaths, 4);
}

TEST_F(CloudDataManagerTest, TotalsStayWithinRangeAndMissingOnesCountAsZero) {
  SignInAndLoad();
  Put({"users", user.uid, "PlayerData"}, R"({"kills":2147483646})");
  RunOnHost(manager->AddKD(5, 3));
  EXPECT_EQ(Profile().child("kills").text(), std::to_string(INT_MAX));
  EXPECT_EQ(Profile().child("deaths").text(), "3");
}

TEST_F(CloudDataManagerTest, AStoredValueThatIsNotANumberIsNeverWritten) {
  SignInAndLoad();
  Put({"users", user.uid, "PlayerData"}, R"({"kills":"many","deaths":1})");
  RunOnHost(manager->AddKD(5, 3));
  EXPECT_EQ(Profile().child("kills").text(), "many");
  EXPECT_EQ(Profile().child("deaths").text(), "1");
}

TEST_F(CloudDataManagerTest, AReadErrorEndsTheAward) {
  SignInAndLoad();
  manager->user->uid = "notMine";
  RunOnHost(manager->AddXPOnServer(10));
  EXPECT_TRUE(LogCount("Ошибка при загрузке опыта: Permission denied"));
  EXPECT_TRUE(Toasts().empty());
}

TEST_F(CloudDataManagerTest, OneHolderSurvivesAndASecondRemovesItself) {
  EXPECT_EQ(data::CloudDataManager::instance(), manager);
  auto* second = &client->scene().CreateGameObject("Copy")->AddComponent<data::CloudDataManager>();
  Step();
  EXPECT_EQ(data::CloudDataManager::instance(), manager);
  EXPECT_EQ(client->scene().Find("Copy"), nullptr);
  (void)second;
  EXPECT_TRUE(manager->gameObject().persistent());
}

}  // namespace
