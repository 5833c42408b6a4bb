// The level screen on the shipped menu scene, on a real embedded backend in a
// temporary file: the bar, the tiles, claims from one and from two phones of
// an account, and the experience awards.
#include "CaseFixture.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Transform.h"

using casetest::CaseFixture;
using casetest::Phone;
using progression::LevelItemUI;
using progression::PlayerLevelManager;

namespace {

// The helpers hide the frame-by-frame nature of the level screen: Award and Tap start work on one
// phone, and Idle tells when a claim has come to rest. Tests then compare three places that must
// agree, namely the tile, the local profile and the stored node.
class PlayerLevelManagerTest : public CaseFixture {
 protected:
  // Returns null for an unknown id. Look a tile up again after an award that raises the level,
  // because the rebuild replaces the tiles and an older pointer may be dangling.
  LevelItemUI* TileOf(Phone& p, const std::string& id) {
    for (auto* t : p.levels()->tiles())
      if (t->id() == id) return t;
    return nullptr;
  }
  size_t ToastCount(Phone& p, const std::string& text) {
    auto all = p.ToastTexts();
    return size_t(std::count(all.begin(), all.end(), text));
  }
  std::vector<std::string> CloudClaims(Phone& p) {
    std::vector<std::string> ids;
    for (auto& c : Stored(p, Node(p, {"PlayerData", "claimedRewards"})).children()) ids.push_back(c.text());
    return ids;
  }
  void Award(Phone& p, int amount) {
    // Shared ownership keeps the result alive if an ASSERT leaves this helper before the routine
    // calls back. The optional separates a routine that has not ended from one that ended with
    // false.
    auto done = std::make_shared<std::optional<bool>>();
    {
      // Several phones can live in one test, so the routine has to be started with this phone as
      // the current client. The scope closes before the stepping begins.
      engine::CurrentClientScope scope(*p.client);
      p.levels()->StartRoutine(p.levels()->AddXPOnServer(amount, true, [done](bool ok) { *done = ok; }));
    }
    ASSERT_TRUE(StepUntil(p, [&] { return done->has_value(); }));
    ASSERT_EQ(*done, true);
    // The level-up rebuild has put every tile back.
    ASSERT_TRUE(StepUntil(p, [&] { return p.levels()->tiles().size() == p.levels()->rewardsList.size(); }));
    Step(p, 4);
  }
  void Tap(Phone& p, const std::string& id) {
    engine::CurrentClientScope scope(*p.client);
    LevelItemUI* t = TileOf(p, id);
    ASSERT_TRUE(t) << id;
    ASSERT_TRUE(t->button->Click()) << id;
  }
  // A claim can be visible in three places: the tile's spinner, the panel over the screen and a
  // case that is still opening. All three have to be checked, since one may end before another.
  bool Idle(Phone& p) {
    for (auto* t : p.levels()->tiles())
      if (t->loadingImage->activeSelf()) return false;
    return !p.levels()->loadingPanel->activeSelf() && !p.cases()->opening();
  }
};

TEST_F(PlayerLevelManagerTest, TilesFollowTheLevelAndOneLevelUpShowsOneToastAndRebuilds) {
  Phone& p = SignedIn();
  PlayerLevelManager* l = p.levels();
  ASSERT_EQ(l->tiles().size(), 4u);  // the shipped rows
  EXPECT_EQ(l->xpText->text, "0/100");
  EXPECT_EQ(l->levelText->text, "1");
  EXPECT_FLOAT_EQ(l->xpBarFill->fillAmount, 0.0f);
  for (auto* t : l->tiles()) {
    EXPECT_FALSE(t->available()) << t->id();
    EXPECT_FALSE(t->button->interactable);
    // The mark is a single space and not an empty string, so the comparison has to be exact.
    EXPECT_EQ(t->textPlus->text, " ");
    EXPECT_EQ(t->button->GetComponent<engine::Image>()->color, t->notReachedColor);
  }
  EXPECT_FALSE(l->btnNotificationEffect->activeSelf());

  // Level 2 costs 100, so 140 - 100 = 40 is carried over towards the next threshold of 200. The
  // stored value is this remainder, not the total ever earned.
  Award(p, 140);  // level 2 with 40 of 200
  EXPECT_EQ(l->xpText->text, "40/200");
  EXPECT_FLOAT_EQ(l->xpBarFill->fillAmount, 40.0f / 200.0f);
  EXPECT_EQ(l->levelText->text, "2");
  EXPECT_EQ(ToastCount(p, "Level increased! 2"), 1u);
  EXPECT_EQ(p.Logged("Уровень повышен! Текущий уровень: 2"), 1u);
  // The flag has to be cleared once the level-up was shown, or a later update could announce the
  // same level again.
  EXPECT_FALSE(p.profile()->_levelUpped);
  // The ids do not give the level away: weaponCase_0 is the row for level 2 and "1" the row for
  // level 3.
  LevelItemUI* two = TileOf(p, "weaponCase_0");
  LevelItemUI* three = TileOf(p, "1");
  ASSERT_TRUE(two && three);
  EXPECT_TRUE(two->available()) << "a row at the player's level is claimable";
  EXPECT_TRUE(two->button->interactable);
  EXPECT_EQ(two->textPlus->text, "+");
  EXPECT_EQ(two->button->GetComponent<engine::Image>()->color, two->rewardAvailableColor);
  EXPECT_FALSE(three->available()) << "a row one level higher is not";
  EXPECT_TRUE(l->btnNotificationEffect->activeSelf());
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "currentXP"})).text(), "40");
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "currentLevel"})).text(), "2");
}

TEST_F(PlayerLevelManagerTest, TwoAwardsInOneFrameAddBoth) {
  Phone& p = SignedIn();
  // Adds up the successes, so 2 means that both callbacks reported true. The button press between
  // them has no callback, which is why further frames are run after the wait.
  auto done = std::make_shared<int>(0);
  {
    engine::CurrentClientScope scope(*p.client);
    p.levels()->StartRoutine(p.levels()->AddXPOnServer(10, true, [done](bool ok) { *done += ok; }));
    // The button contributes 10: 10 + 10 + 30 = 50. If two of the three read the stored value
    // before either had written, one amount would be lost and the total would be lower.
    p.levels()->AddXPButton();
    p.levels()->StartRoutine(p.levels()->AddXPOnServer(30, false, [done](bool ok) { *done += ok; }));
  }
  ASSERT_TRUE(StepUntil(p, [&] { return *done == 2; }));
  Step(p, 10);
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "currentXP"})).text(), "50");
  EXPECT_EQ(p.profile()->currentXP, 50);
}

TEST_F(PlayerLevelManagerTest, ClaimingPixelsWritesOnlyThePixelsAndMarksTheTile) {
  Phone& p = SignedIn();
  // 300 pays 100 for level 2 and 200 for level 3 and leaves 0, just enough to make the row "1"
  // available.
  Award(p, 300);  // level 3
  Tap(p, "1");
  // Checked without a frame in between: the lock must be in place when the click returns, or a
  // second tap could start another claim. It also means that the wait on Idle cannot pass before
  // the claim has begun.
  EXPECT_TRUE(p.levels()->loadingPanel->activeSelf());
  EXPECT_FALSE(TileOf(p, "1")->button->interactable) << "locked while the claim runs";
  ASSERT_TRUE(StepUntil(p, [&] { return Idle(p); }));
  EXPECT_TRUE(TileOf(p, "1")->claimed());
  EXPECT_EQ(TileOf(p, "1")->button->GetComponent<engine::Image>()->color, TileOf(p, "1")->claimedColor);
  EXPECT_EQ(p.profile()->availablePixels, 10);
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "availablePixels"})).text(), "10");
  EXPECT_EQ(CloudClaims(p), std::vector<std::string>{"1"});
  EXPECT_EQ(p.profile()->claimedRewards, std::vector<std::string>{"1"});
  EXPECT_EQ(ToastCount(p, "Поздравляем! Вы получили 10 пикселей для граффити"), 1u);
  // A claimed tile stays claimed across a new run of the app.
  Phone& again = SignedIn();
  EXPECT_TRUE(TileOf(again, "1")->claimed());
}

TEST_F(PlayerLevelManagerTest, TwoPhonesOfOneAccountTappingOneTileGetOneGrant) {
  Phone& a = SignedIn(0);
  Award(a, 300);
  // The second phone signs in after the award, so it loads level 3 and shows the tile as
  // available.
  Phone& b = SignedIn(1);
  ASSERT_TRUE(TileOf(b, "1")->available());
  // Neither phone is stepped between the taps, so both claims are under way with a local profile
  // that still lacks the id. The decision has to fall in the backend.
  Tap(a, "1");
  Tap(b, "1");
  // The two clients are stepped together; stepping one to the end first would turn the race into
  // two claims in sequence.
  ASSERT_TRUE(testsupport::StepUntil({a.client.get(), b.client.get()}, [&] { return Idle(a) && Idle(b); }, 0.05f));
  EXPECT_EQ(Stored(a, Node(a, {"PlayerData", "availablePixels"})).text(), "10") << "granted once";
  EXPECT_EQ(CloudClaims(a), std::vector<std::string>{"1"});
  // Either phone may win, so the refusals are added up and not expected on a particular one.
  size_t refused = a.Logged("Награда 1 уже была получена.") + b.Logged("Награда 1 уже была получена.");
  EXPECT_EQ(refused, 1u);
  // Both phones now show the tile as claimed.
  EXPECT_TRUE(TileOf(a, "1")->claimed());
  EXPECT_TRUE(TileOf(b, "1")->claimed());
  EXPECT_EQ(a.profile()->claimedRewards, std::vector<std::string>{"1"});
  EXPECT_EQ(b.profile()->claimedRewards, std::vector<std::string>{"1"});
}

TEST_F(PlayerLevelManagerTest, AFailedGrantGivesPixelsAndIdBackAndTheTileCanBeClaimedAgain) {
  Phone& p = SignedIn();
  Award(p, 300);
  // Fails just the transaction on the pixel balance. The suffix has 16 characters, and the length
  // test keeps size() - 16 from wrapping around on shorter paths. The write of the claimed id
  // still succeeds, so the claim has something to take back.
  service->fail = [](const std::string& kind, const std::string& path) {
    return kind == "tx" && path.size() > 16 && path.compare(path.size() - 16, 16, "/availablePixels") == 0;
  };
  Tap(p, "1");
  ASSERT_TRUE(StepUntil(p, [&] { return Idle(p); }));
  service->fail = nullptr;
  EXPECT_EQ(p.Logged("Ошибка при сохранении пикселей."), 1u);
  // The local balance must return to 0 as well; otherwise the player would see pixels that the
  // backend does not hold.
  EXPECT_EQ(p.profile()->availablePixels, 0);
  EXPECT_TRUE(CloudClaims(p).empty()) << "the id is given back";
  EXPECT_TRUE(p.profile()->claimedRewards.empty());
  EXPECT_FALSE(TileOf(p, "1")->claimed());
  EXPECT_TRUE(TileOf(p, "1")->button->interactable);
  EXPECT_FALSE(TileOf(p, "1")->loadingImage->activeSelf());
  Tap(p, "1");
  ASSERT_TRUE(StepUntil(p, [&] { return Idle(p); }));
  EXPECT_TRUE(TileOf(p, "1")->claimed());
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "availablePixels"})).text(), "10");
}

TEST_F(PlayerLevelManagerTest, AnEmptyCarCaseFailsItsClaimAndOnlyItsIdLeavesTheCloudList) {
  Phone& p = SignedIn();
  Award(p, 300);
  // Puts an id into the list before the failing claim, so that a rollback which cleared the whole
  // list would be noticed.
  Tap(p, "1");  // a claim that stays
  ASSERT_TRUE(StepUntil(p, [&] { return Idle(p); }));
  for (int i = 0; i < 4; ++i) p.cars()->Cars[size_t(i)]->isPurchased = true;
  // The cars are marked as owned in the stored data as well as locally, so both copies agree that
  // the case has nothing left to give.
  ASSERT_TRUE(server->SetRawJson(p.token(), Node(p, {"carData"}), data::CloudSave::ToJson(*p.cars())).ok());
  Award(p, 300);  // level 4
  Tap(p, "carCase_0");
  ASSERT_TRUE(StepUntil(p, [&] { return Idle(p); }));
  EXPECT_GE(ToastCount(p, "Case is empty"), 1u);
  EXPECT_EQ(CloudClaims(p), std::vector<std::string>{"1"});
  EXPECT_EQ(p.profile()->claimedRewards, std::vector<std::string>{"1"});
  EXPECT_TRUE(TileOf(p, "carCase_0")->button->interactable);
  // The next tap runs the case again instead of ending in the transaction's refusal.
  Tap(p, "carCase_0");
  ASSERT_TRUE(StepUntil(p, [&] { return Idle(p); }));
  EXPECT_EQ(p.Logged("Все машины уже куплены!"), 2u);
  // Had the id of the first attempt stayed in the cloud list, the second tap would have been
  // refused as already received and the line above would appear once.
  EXPECT_EQ(p.Logged("уже была получена."), 0u);
}

TEST_F(PlayerLevelManagerTest, TwoCaseTilesInOneFrameOpenOneCase) {
  Phone& p = SignedIn();
  Award(p, 900);  // level 4: the weapon and the car case are claimable
  // Both taps fall into one frame. The second finds a case already opening, so its claim must end
  // without a grant, without a stored id and with its tile usable again.
  Tap(p, "weaponCase_0");
  Tap(p, "carCase_0");
  ASSERT_TRUE(StepUntil(p, [&] { return Idle(p); }));
  Step(p, 10);
  auto claims = CloudClaims(p);
  ASSERT_EQ(claims.size(), 1u);
  EXPECT_EQ(claims[0], "weaponCase_0");
  EXPECT_TRUE(TileOf(p, "weaponCase_0")->claimed());
  EXPECT_FALSE(TileOf(p, "carCase_0")->claimed());
  EXPECT_TRUE(TileOf(p, "carCase_0")->button->interactable);
  int cars = 0;
  for (auto* c : p.cars()->Cars) cars += c->isPurchased ? 1 : 0;
  EXPECT_EQ(cars, 0);
  EXPECT_EQ(p.Logged("Кейс уже открывается."), 1u);
}

TEST_F(PlayerLevelManagerTest, DamagedStoredDataIsReportedAndLosesNothing) {
  Phone& p = SignedIn();
  Award(p, 300);
  // Stored experience that is not a number: the award is refused and nothing is written.
  ASSERT_TRUE(server->Set(p.token(), Node(p, {"PlayerData", "currentXP"}), "abc").ok());
  auto done = std::make_shared<std::optional<bool>>();
  {
    engine::CurrentClientScope scope(*p.client);
    p.levels()->StartRoutine(p.levels()->AddXPOnServer(10, true, [done](bool ok) { *done = ok; }));
  }
  ASSERT_TRUE(StepUntil(p, [&] { return done->has_value(); }));
  EXPECT_EQ(*done, false);
  // The refusal names the bad value, and the stored text must stay as it is: treating it as 0
  // would silently erase the player's progress.
  EXPECT_EQ(p.Logged("Ошибка при загрузке опыта: значение 'abc' не является целым числом"), 1u);
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "currentXP"})).text(), "abc");
  EXPECT_EQ(p.profile()->currentXP, 0);
  // The refused 10 must not show up locally either: the profile keeps level 3 with the 0 left over
  // from the 300.
  EXPECT_EQ(p.profile()->currentLevel, 3);

  // A claimed list that is not a list: the claim starts a new one, with a warning.
  ASSERT_TRUE(server->Set(p.token(), Node(p, {"PlayerData", "claimedRewards"}), "junk").ok());
  Tap(p, "1");
  ASSERT_TRUE(StepUntil(p, [&] { return Idle(p); }));
  EXPECT_EQ(p.Logged("Список полученных наград в облаке не является списком"), 1u);
  EXPECT_EQ(CloudClaims(p), std::vector<std::string>{"1"});
  EXPECT_TRUE(TileOf(p, "1")->claimed());

  // A threshold of 0 or less shows an empty bar.
  p.profile()->xpToNextLevel = 0;
  p.profile()->currentXP = 5;
  {
    engine::CurrentClientScope scope(*p.client);
    p.levels()->UpdateXPBar();
  }
  EXPECT_FLOAT_EQ(p.levels()->xpBarFill->fillAmount, 0.0f);
  EXPECT_EQ(p.levels()->xpText->text, "5/0");
}

TEST_F(PlayerLevelManagerTest, LogOnlyIdsEndTrueAndUnknownIdsFalse) {
  Phone& p = SignedIn();
  struct Row {
    std::string id;
    bool result;
    std::string line;
  };
  // Calls the grant directly, without a tile or a claim. An empty line means that just the result
  // is checked, as for graffiti_1.
  std::vector<Row> rows = {{"weapon_1", true, "Игроку выдано оружие: Pistol"},
                           {"car_1", true, "Игроку выдана машина: Sports Car"},
                           {"ammo_1", true, "Игроку выдано 50 патронов"},
                           {"graffiti_1", true, ""},
                           {"nothing_9", false, "Награда не найдена для ID: nothing_9"}};
  // Taken before the first grant: the rows that report a weapon or a car as given must leave both
  // collections unchanged.
  std::string weapons = data::CloudSave::ToJson(*p.weapons()), cars = data::CloudSave::ToJson(*p.cars());
  for (auto& row : rows) {
    SCOPED_TRACE(row.id);
    auto done = std::make_shared<std::optional<bool>>();
    {
      engine::CurrentClientScope scope(*p.client);
      p.levels()->StartRoutine(p.levels()->GiveRewardWithResult(row.id, [done](bool ok) { *done = ok; }));
    }
    ASSERT_TRUE(StepUntil(p, [&] { return done->has_value(); }));
    EXPECT_EQ(*done, row.result);
    if (!row.line.empty()) {
      EXPECT_EQ(p.Logged(row.line), 1u);
    }
  }
  EXPECT_EQ(data::CloudSave::ToJson(*p.weapons()), weapons);
  EXPECT_EQ(data::CloudSave::ToJson(*p.cars()), cars);
}

}  // namespace
