// The loot cases on the shipped menu scene, on a real embedded backend in a
// temporary file: tiles tapped as a player would, openings started as the
// level rewards start them, ads steered through the simulated network.
#include <regex>

#include "CaseFixture.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Material.h"
#include "platform/engine/Transform.h"

using casetest::CaseFixture;
using casetest::Phone;
using progression::CaseManager;
using progression::CaseReward;
using progression::CaseRewardList;
using progression::RewardType;

namespace {

// Finds things in the scene by name and starts openings. The pointers it returns belong to the
// scene, and a rebuilt grid replaces its tiles, so a tile has to be looked up again after Store or
// after a case that rebuilds its grid.
class CaseManagerTest : public CaseFixture {
 protected:
  // Objects waiting to be destroyed are passed over. After a rebuild the old tile may still be in
  // the list under the same name as the new one.
  engine::GameObject* Object(Phone& p, const std::string& name) {
    for (auto& go : p.scene().objects())
      if (go && !go->destroyPending() && go->name() == name) return go.get();
    return nullptr;
  }
  // Null if there is no such object or it has no button, so the result serves both as a check that
  // the tile exists and as the thing to tap.
  engine::Button* Tile(Phone& p, const std::string& name) {
    engine::GameObject* go = Object(p, name);
    return go ? go->GetComponent<engine::Button>() : nullptr;
  }
  // Counts toasts that are about to be destroyed as well, unlike ToastTexts, which reads just
  // those still on screen.
  size_t Toasts(Phone& p) {
    size_t n = 0;
    for (auto& go : p.scene().objects())
      if (go && go->name() == "Notification") ++n;
    return n;
  }
  // Tiles of the previous build remain children of the grid until they are really destroyed, so
  // counting them would make a rebuilt grid look too full.
  size_t Tiles(engine::Ref<engine::GameObject>& grid) {
    size_t n = 0;
    for (auto* c : grid->transform().children()) n += c->gameObject().destroyPending() ? 0 : 1;
    return n;
  }
  // Lets the simulated network answer every show the way asked.
  void Ads(Phone& p, services::LocalAdService::Script s) {
    engine::CurrentClientScope scope(*p.client);
    p.ads->SetScript(s);
    // Gives the game two frames to take up the new script before a test asks for a video.
    Step(p, 2);
  }
  // Writes one asset of the account as this phone holds it, then rebuilds both grids.
  template <class Asset>
  void Store(Phone& p, Asset& asset, const char* node) {
    // Written straight to the server, so a set `fail` does not stop it. The two routines below
    // then load what was written, which puts the asset, the cloud and the grids in step. The node
    // has to be the one that belongs to the asset, such as "carData" for the cars.
    ASSERT_TRUE(server->SetRawJson(p.token(), Node(p, {node}), data::CloudSave::ToJson(asset)).ok());
    engine::CurrentClientScope scope(*p.client);
    p.cases()->StartRoutine(p.cases()->LoadDataAndGenerateWeaponCases());
    p.cases()->StartRoutine(p.cases()->LoadDataAndGenerateCarTuningCases());
    Step(p, 4);
  }
  // Starts an opening and steps until it calls back. The result is shared with the callback, which
  // may still run after this function has given up waiting. An empty result means that no answer
  // came in time, and it equals neither true nor false in the callers' checks.
  std::optional<bool> Run(Phone& p, std::function<engine::Routine(CaseManager&, CaseManager::Callback)> open) {
    auto result = std::make_shared<std::optional<bool>>();
    {
      // The routine is started with the phone current, and the scope closes before the frames are
      // stepped.
      engine::CurrentClientScope scope(*p.client);
      p.cases()->StartRoutine(open(*p.cases(), [result](bool ok) {
        EXPECT_FALSE(result->has_value()) << "one completion a call";
        *result = ok;
      }));
    }
    EXPECT_TRUE(StepUntil(p, [&] { return result->has_value(); }));
    return *result;
  }
};

TEST_F(CaseManagerTest, TheSkinGridHoldsOwnedWeaponsWithSkinsAndATappedSkinCaseIsStoredForEveryPhone) {
  Phone& p = SignedIn();
  // Default ownership: only the bare hands, which have three skins.
  ASSERT_EQ(Tiles(p.cases()->weaponGridLayoutGroup), 1u);
  ASSERT_EQ(Tiles(p.cases()->carGridLayoutGroup), 0u);
  engine::GameObject* tileObject = Object(p, "SkinCase:0 Hands");
  ASSERT_TRUE(tileObject);
  auto* tile = tileObject->GetComponent<progression::CaseItem>();
  EXPECT_EQ(tile->caseDescription->text, "Кейс скинов для 0 Hands");
  // The tile shows the first skin of the weapon, whichever skin is won later.
  EXPECT_EQ(tile->caseIcon->sprite, p.weapons()->WeaponsCategory[0].weapon[0]->skins[0].skinSprite);

  Ads(p, services::LocalAdService::Script::Reward);
  // Taken before the tap, so the check at the end of the case can show that the weapon grid was
  // not built again in between.
  size_t built = p.Logged("Генерация кейсов для оружия завершена.");
  {
    engine::CurrentClientScope scope(*p.client);
    ASSERT_TRUE(tile->openButton->Click());
  }
  // Checked before any frame is stepped: the tap itself has to lock the tile and show the loading
  // signs, or a second tap in the same frame could get through.
  EXPECT_FALSE(tile->openButton->interactable);
  EXPECT_TRUE(tile->loadingObj->activeSelf());
  EXPECT_TRUE(p.cases()->loadingWeaponPanel->activeSelf());
  ASSERT_TRUE(StepUntil(p, [&] { return p.Logged("Кейс для 0 Hands успешно открыт.") > 0; }));
  EXPECT_TRUE(tile->openButton->interactable);
  EXPECT_FALSE(tile->loadingObj->activeSelf());
  EXPECT_FALSE(p.cases()->loadingWeaponPanel->activeSelf());
  EXPECT_EQ(p.cases()->rouletteTicks(), 91);
  EXPECT_EQ(p.ToastTexts(), std::vector<std::string>{"Поздравляем! Вы получили: "});
  EXPECT_EQ(p.Logged("Генерация кейсов для оружия завершена."), built) << "a skin case leaves the grid";

  // What was won is in the cloud: a second phone of the account reads it back.
  std::string mine = data::CloudSave::ToJson(*p.weapons());
  // A second folder with the same account. The first phone stays open, and p stays valid because
  // phones are held by pointer.
  Phone& other = SignedIn(1);
  EXPECT_EQ(data::CloudSave::ToJson(*other.weapons()), mine);
  // The prize is drawn at random and may be a skin or ammunition, so the log line tells which to
  // expect. The hands own one skin at the start: a won skin makes it two, and ammunition leaves it
  // at one.
  bool skin = p.Logged("Выпал скин: .") > 0;
  int owned = 0;
  for (auto& s : other.weapons()->WeaponsCategory[0].weapon[0]->skins) owned += s.isPurchased ? 1 : 0;
  EXPECT_EQ(owned, skin ? 2 : 1);
}

TEST_F(CaseManagerTest, AnAmmoPrizeAddsTakeAmmoCountTimesItsMultiplier) {
  Phone& p = SignedIn();
  data::WeaponSO* pistol = p.weapons()->WeaponsCategory[1].weapon[0];
  pistol->isPurchased = true;
  for (auto& s : pistol->skins) s.isPurchased = true;  // nothing left but ammo
  // A start value other than zero tells adding from overwriting. If the take count were 12 and the
  // prize x3, the result would have to be 7 + 36 = 43, not 36.
  p.weapons()->WeaponsCategory[1].storedAmmo = 7;
  // The opening loads the weapons from the cloud again, so a change made in memory alone would be
  // lost.
  Store(p, *p.weapons(), "WeaponData");
  ASSERT_TRUE(Tile(p, "SkinCase:1 Pistol"));
  Ads(p, services::LocalAdService::Script::Reward);
  auto ok = Run(p, [](CaseManager& c, CaseManager::Callback cb) { return c.OpenWeaponSkinCase("1 Pistol", cb); });
  ASSERT_EQ(ok, true);
  EXPECT_EQ(p.Logged("Все скины для оружия куплены, награды будут содержать только патроны."), 1u);
  // The label the roulette ended on names the multiplier.
  std::smatch m;
  // A named string, because the match results hold positions inside it and would be left dangling
  // by a temporary one.
  std::string label = p.cases()->ammoText->text;
  ASSERT_TRUE(std::regex_match(label, m, std::regex("x([1-5])"))) << label;
  int mult = std::stoi(m[1]);
  // The multiplier is random, so the expected amount is worked out from the label the player sees.
  // Memory, the stored node and the log line then have to agree with it.
  int added = pistol->weaponSettings.takeAmmoCount * mult;
  EXPECT_EQ(p.weapons()->WeaponsCategory[1].storedAmmo, 7 + added);
  EXPECT_EQ(Stored(p, Node(p, {"WeaponData", "WeaponsCategory", "1", "storedAmmo"})).text(), std::to_string(7 + added));
  EXPECT_EQ(p.Logged("Выпали патроны: x" + std::to_string(mult) + ". Всего добавлено: " + std::to_string(added) + "."), 1u);
  for (auto& s : pistol->skins) EXPECT_TRUE(s.isPurchased);
}

TEST_F(CaseManagerTest, WeaponAndCarCasesStoreThePrizeAndRebuildTheirGridGraffitiAndTuningDoNot) {
  Phone& p = SignedIn();
  size_t weaponBuilds = p.Logged("Генерация кейсов для оружия завершена.");
  size_t carBuilds = p.Logged("Генерация кейсов для тюнинга машин завершена.");

  // The list limits the draw to category 1, so the search below has to look through that category
  // alone.
  ASSERT_EQ(Run(p, [](CaseManager& c, CaseManager::Callback cb) { return c.OpenWeaponCase({1}, cb); }), true);
  // The callback comes before the grid has been rebuilt, so the test waits for one more build line
  // than it counted at the start.
  ASSERT_TRUE(StepUntil(p, [&] { return p.Logged("Генерация кейсов для оружия завершена.") > weaponBuilds; }));
  // Two more frames let the new tiles settle before one of them is looked up by name.
  Step(p, 2);
  // Nothing in this category is owned at the start, so the weapon found to be owned is the prize.
  int wonWeapon = -1;
  for (size_t j = 0; j < 3; ++j)
    if (p.weapons()->WeaponsCategory[1].weapon[j]->isPurchased) wonWeapon = int(j);
  ASSERT_GE(wonWeapon, 0);
  const std::string weaponName = p.weapons()->WeaponsCategory[1].weapon[size_t(wonWeapon)]->weaponName;
  EXPECT_TRUE(Tile(p, "SkinCase:" + weaponName)) << "the won weapon has three skins: it gets a tile";
  EXPECT_EQ(p.ToastTexts().back(), "Поздравляем! Вы получили оружие: " + weaponName);
  EXPECT_EQ(p.cases()->caseImageAnim->material->GetColor(CaseManager::kCaseColorProperty),
            p.weapons()->WeaponsCategory[1].colorCategory);
  // Read from the server, not from the phone, so a prize that was won in memory alone would fail
  // here.
  EXPECT_EQ(Stored(p, Node(p, {"WeaponData", "WeaponsCategory", "1", "weapon", std::to_string(wonWeapon), "isPurchased"}))
                .text(),
            "true");

  // The car case takes its callback first and the allowed indexes after it, the other way round
  // from the weapon case.
  ASSERT_EQ(Run(p, [](CaseManager& c, CaseManager::Callback cb) { return c.OpenCarCase(cb, {0, 1, 2, 3}); }), true);
  ASSERT_TRUE(StepUntil(p, [&] { return p.Logged("Генерация кейсов для тюнинга машин завершена.") > carBuilds; }));
  Step(p, 2);
  // No car is owned at the start, so the one found is the prize, and its index has to be one of
  // the four that were allowed.
  int wonCar = -1;
  for (size_t i = 0; i < p.cars()->Cars.size(); ++i)
    if (p.cars()->Cars[i]->isPurchased) wonCar = int(i);
  ASSERT_GE(wonCar, 0);
  ASSERT_LE(wonCar, 3);
  EXPECT_TRUE(Tile(p, "TuningCase:" + p.cars()->Cars[size_t(wonCar)]->carName));
  EXPECT_EQ(Stored(p, Node(p, {"carData", "Cars", std::to_string(wonCar), "isPurchased"})).text(), "true");

  weaponBuilds = p.Logged("Генерация кейсов для оружия завершена.");
  carBuilds = p.Logged("Генерация кейсов для тюнинга машин завершена.");
  // A profile node exists once anything was saved (a level-5 player has saved experience).
  Store(p, *p.profile(), "PlayerData");
  // Store rebuilds both grids, so the counts are taken again after it. From here to the end of the
  // tuning case they must not change.
  weaponBuilds = p.Logged("Генерация кейсов для оружия завершена.");
  carBuilds = p.Logged("Генерация кейсов для тюнинга машин завершена.");
  ASSERT_EQ(Run(p, [](CaseManager& c, CaseManager::Callback cb) { return c.OpenGraffitiCase(cb); }), true);
  // The search starts at 1 and the assertion below asks for at least 1, so entry 0 does not pass
  // as a prize.
  int wonGraffiti = -1;
  for (size_t k = 1; k < p.profile()->graffiti.size(); ++k)
    if (p.profile()->graffiti[k].isPurchased) wonGraffiti = int(k);
  ASSERT_GE(wonGraffiti, 1);
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "graffiti", std::to_string(wonGraffiti), "isPurchased"})).text(), "true");
  // The profile holds a texture while the case shows a sprite made around it, so the textures are
  // compared.
  EXPECT_EQ(p.cases()->caseItem->sprite->texture, p.profile()->graffiti[size_t(wonGraffiti)].GraffitiSprite);

  // The three cases above ran while the network was still on Manual, which shows that they wait
  // for no video. The tuning case asks for one, so it needs a script that grants the reward.
  Ads(p, services::LocalAdService::Script::Reward);
  const std::string car = p.cars()->Cars[size_t(wonCar)]->carName;
  ASSERT_EQ(Run(p, [car](CaseManager& c, CaseManager::Callback cb) { return c.OpenCarTuningCase(car, cb); }), true);
  // A rebuild would follow the callback, as it did for the weapon and car cases, so a few frames
  // are given to it before the counts are compared.
  Step(p, 4);
  EXPECT_EQ(p.Logged("Генерация кейсов для оружия завершена."), weaponBuilds);
  EXPECT_EQ(p.Logged("Генерация кейсов для тюнинга машин завершена."), carBuilds);
  EXPECT_EQ(p.Logged("Вам выпал тюнинг для машины " + car + "."), 1u);

  // A second phone reads back every prize.
  std::string weapons = data::CloudSave::ToJson(*p.weapons()), cars = data::CloudSave::ToJson(*p.cars());
  Phone& other = SignedIn(1);
  EXPECT_EQ(data::CloudSave::ToJson(*other.weapons()), weapons);
  EXPECT_EQ(data::CloudSave::ToJson(*other.cars()), cars);
  EXPECT_TRUE(other.profile()->graffiti[size_t(wonGraffiti)].isPurchased);
}

TEST_F(CaseManagerTest, ATuningCaseWithEveryPartOwnedAwardsExperienceAndEndsOnItsLabel) {
  Phone& p = SignedIn();
  // With every part of this car owned, the case has no part left to award and falls back to
  // experience.
  data::CarSO* sedan = p.cars()->Cars[0];
  sedan->isPurchased = true;
  for (auto& t : sedan->tunings)
    for (auto& s : t.skins) s.isPurchased = true;
  Store(p, *p.cars(), "carData");
  ASSERT_TRUE(Tile(p, "TuningCase:Sedan"));
  Ads(p, services::LocalAdService::Script::Reward);
  {
    engine::CurrentClientScope scope(*p.client);
    ASSERT_TRUE(Tile(p, "TuningCase:Sedan")->Click());
  }
  ASSERT_TRUE(StepUntil(p, [&] { return p.Logged("Кейс для тюнинга Sedan успешно открыт.") > 0; }));
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "currentXP"})).text(), "0");  // 100 reaches level 2
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "currentLevel"})).text(), "2");
  EXPECT_EQ(p.cases()->ammoText->text, "+100 XP");
  EXPECT_TRUE(p.cases()->ammoText->gameObject().activeSelf());
  EXPECT_EQ(p.levels()->levelText->text, "2") << "the roulette's end refreshed the bar";
  // The award and the new level each bring a toast. Both are searched for in the list, so their
  // order does not matter.
  auto toasts = p.ToastTexts();
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Опыт Увеличен на 100XP!"), toasts.end());
  EXPECT_NE(std::find(toasts.begin(), toasts.end(), "Level increased! 2"), toasts.end());

  // An award that fails (the stored experience cannot be read) ends the case false, without roulette or toast.
  p.cases()->openCasePanel->SetActive(false);
  // "/currentXP" is 10 characters long, and the path has to be longer than that before its end is
  // compared. Without the length test the start position would wrap around on a short path and
  // compare would throw.
  service->fail = [](const std::string& kind, const std::string& path) {
    return kind == "get" && path.size() > 10 && path.compare(path.size() - 10, 10, "/currentXP") == 0;
  };
  size_t before = p.ToastTexts().size();
  auto ok = Run(p, [](CaseManager& c, CaseManager::Callback cb) { return c.OpenCarTuningCase("Sedan", cb); });
  service->fail = nullptr;
  EXPECT_EQ(ok, false);
  EXPECT_EQ(p.Logged("Опыт не начислен. Кейс не открыт."), 1u);
  EXPECT_FALSE(p.cases()->openCasePanel->activeSelf());
  EXPECT_FALSE(p.cases()->backCarImage->gameObject().activeSelf());
  // Older toasts may run out while the case is handled, so the number may fall; a rise would mean
  // a new toast.
  EXPECT_LE(p.ToastTexts().size(), before);
  // The level reached by the first case stays, so the failed award took nothing away and added
  // nothing.
  EXPECT_EQ(Stored(p, Node(p, {"PlayerData", "currentLevel"})).text(), "2");
}

TEST_F(CaseManagerTest, EveryFailureEndsFalseWithItsLineAndLeavesTileAssetAndScreenAsTheyWere) {
  Phone& p = SignedIn();
  // A car and the hands' skins owned, so both grids have a tile and the skin case gives ammo.
  p.cars()->Cars[0]->isPurchased = true;
  Store(p, *p.cars(), "carData");
  for (auto& s : p.weapons()->WeaponsCategory[0].weapon[0]->skins) s.isPurchased = true;
  Store(p, *p.weapons(), "WeaponData");
  using S = services::LocalAdService::Script;
  // One way an opening can fail. Either tile or open is filled in, which decides how it is
  // started. An empty fail means that no request is refused, and the log line has to appear with
  // exactly the given level.
  struct Row {
    const char* what;
    S ads;
    std::function<bool(const std::string&, const std::string&)> fail;
    std::string tile;  // tapped, or empty: the opening is started as a level reward starts it
    std::function<engine::Routine(CaseManager&, CaseManager::Callback)> open;
    std::string line;
    engine::LogLevel level;
  };
  // Builds a predicate that wants the exact kind and the given end of the path: on("get",
  // "/WeaponData") matches a get of users/u1/WeaponData but neither a setRaw there nor a get of a
  // node below it. The size is checked first so that the subtraction cannot wrap. The strings are
  // captured by value because the predicate is used long after this call.
  auto on = [](std::string kind, std::string tail) {
    return [kind, tail](const std::string& k, const std::string& path) {
      return k == kind && path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
  };
  // The first three rows fail at the video. The others get past it or need none, and then fail at
  // loading (get), at saving (setRaw) or, for {-1, 99}, because no index names a category. That
  // last case is no error of the backend, so its line is logged as an ordinary message.
  std::vector<Row> rows = {
      {"no video ready", S::NoVideo, nullptr, "SkinCase:0 Hands", nullptr,
       "Реклама не была успешно просмотрена. Прерывание открытия кейса.", engine::LogLevel::Warning},
      {"video closed early", S::EarlyClose, nullptr, "TuningCase:Sedan", nullptr,
       "Реклама не была успешно просмотрена. Прерывание открытия кейса.", engine::LogLevel::Warning},
      {"video fails to show", S::ShowFails, nullptr, "SkinCase:0 Hands", nullptr,
       "Реклама не была успешно просмотрена. Прерывание открытия кейса.", engine::LogLevel::Warning},
      {"skin case reload", S::Reward, on("get", "/WeaponData"), "SkinCase:0 Hands", nullptr,
       "Ошибка при загрузке данных оружия.", engine::LogLevel::Error},
      {"skin case save (ammo prize)", S::Reward, on("setRaw", "/WeaponData"), "SkinCase:0 Hands", nullptr,
       "Ошибка при сохранении данных патрон.", engine::LogLevel::Error},
      {"tuning case reload", S::Reward, on("get", "/carData"), "TuningCase:Sedan", nullptr,
       "Ошибка загрузки данных машин.", engine::LogLevel::Error},
      {"tuning case save", S::Reward, on("setRaw", "/carData"), "TuningCase:Sedan", nullptr,
       "Ошибка при сохранении данных машины.", engine::LogLevel::Error},
      {"weapon case save", S::Reward, on("setRaw", "/WeaponData"), "",
       [](CaseManager& c, CaseManager::Callback cb) { return c.OpenWeaponCase({1}, cb); },
       "Ошибка при сохранении данных оружия.", engine::LogLevel::Error},
      {"weapon case without a valid category", S::Reward, nullptr, "",
       [](CaseManager& c, CaseManager::Callback cb) { return c.OpenWeaponCase({-1, 99}, cb); },
       "Нет доступных категорий для открытия.", engine::LogLevel::Message},
      {"car case reload", S::Reward, on("get", "/carData"), "",
       [](CaseManager& c, CaseManager::Callback cb) { return c.OpenCarCase(cb, {0, 1, 2, 3}); },
       "Ошибка загрузки данных машин.", engine::LogLevel::Error},
      {"car case save", S::Reward, on("setRaw", "/carData"), "",
       [](CaseManager& c, CaseManager::Callback cb) { return c.OpenCarCase(cb, {1, 2}); },
       "Ошибка при сохранении данных машин.", engine::LogLevel::Error},
      {"graffiti case reload", S::Reward, on("get", "/PlayerData"), "",
       [](CaseManager& c, CaseManager::Callback cb) { return c.OpenGraffitiCase(cb); },
       "Ошибка загрузки данных игрока.", engine::LogLevel::Error},
      {"graffiti case save", S::Reward, on("setRaw", "/PlayerData"), "",
       [](CaseManager& c, CaseManager::Callback cb) { return c.OpenGraffitiCase(cb); },
       "Ошибка при сохранении данных граффити.", engine::LogLevel::Error},
  };
  // All rows run on one phone, one after another, so a row that left something changed would
  // disturb those after it.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    Ads(p, row.ads);
    service->fail = row.fail;
    // Both assets are noted before the attempt, whichever one the row is about, so a change to the
    // other asset is noticed too.
    std::string weaponsBefore = data::CloudSave::ToJson(*p.weapons()), carsBefore = data::CloudSave::ToJson(*p.cars());
    size_t toasts = Toasts(p), lines = 0;
    // Several rows share a line, such as the three video failures, so the number already in the
    // log is taken first and has to grow by exactly one.
    for (auto& e : p.client->log().History()) lines += e.message == row.line && e.level == row.level ? 1 : 0;
    {
      engine::CurrentClientScope scope(*p.client);
      // A panel left open from before would hide whether this attempt had opened it.
      p.cases()->openCasePanel->SetActive(false);
    }
    std::optional<bool> result;
    if (!row.tile.empty()) {
      engine::Button* b = Tile(p, row.tile);
      ASSERT_TRUE(b);
      // A tapped tile has no callback for the test to wait on, so its end is read from the log:
      // the count of these lines grows when the opening has failed.
      size_t ended = p.Logged("Ошибка при открытии кейса для ");
      {
        engine::CurrentClientScope scope(*p.client);
        ASSERT_TRUE(b->Click());
      }
      ASSERT_TRUE(StepUntil(p, [&] { return p.Logged("Ошибка при открытии кейса для ") > ended; }));
      // The button looked up before the tap can still be used, since a failed opening does not
      // rebuild the grid.
      EXPECT_TRUE(b->interactable) << "the tile is enabled again";
      EXPECT_FALSE(b->GetComponent<progression::CaseItem>()->loadingObj->activeSelf());
      EXPECT_FALSE(p.cases()->loadingWeaponPanel->activeSelf());
      EXPECT_FALSE(p.cases()->loadingCarPanel->activeSelf());
      // Set by hand, because the log line already told of the failure; both ways of starting then
      // share the checks below.
      result = false;
    } else {
      result = Run(p, row.open);
    }
    // Cleared before the next row sets up its ads, so the refusal covers this attempt alone.
    service->fail = nullptr;
    EXPECT_EQ(result, false);
    size_t now = 0;
    for (auto& e : p.client->log().History()) now += e.message == row.line && e.level == row.level ? 1 : 0;
    EXPECT_EQ(now, lines + 1) << row.line;
    EXPECT_FALSE(p.cases()->openCasePanel->activeSelf()) << "no roulette";
    EXPECT_EQ(Toasts(p), toasts) << "no toast";
    EXPECT_FALSE(p.cases()->backCarImage->gameObject().activeSelf());
    // An opening that stayed marked as running would make every later one be refused, including
    // those of the next rows.
    EXPECT_FALSE(p.cases()->opening());
    // The assets hold what the cloud holds: nothing won in memory only.
    EXPECT_EQ(data::CloudSave::ToJson(*p.weapons()), weaponsBefore);
    EXPECT_EQ(data::CloudSave::ToJson(*p.cars()), carsBefore);
  }
}

TEST_F(CaseManagerTest, ASecondOpeningWhileOneRunsEndsFalseAtOnceAndTheFirstGoesOn) {
  Phone& p = SignedIn();
  Ads(p, services::LocalAdService::Script::Reward);
  auto first = std::make_shared<std::optional<bool>>(), second = std::make_shared<std::optional<bool>>();
  {
    engine::CurrentClientScope scope(*p.client);
    // A routine runs up to its first wait as soon as it is started, so this opening is already
    // under way when the next line starts another.
    p.cases()->StartRoutine(p.cases()->OpenWeaponCase({1}, [first](bool ok) { *first = ok; }));
    p.cases()->StartRoutine(p.cases()->OpenCarCase([second](bool ok) { *second = ok; }, {0, 1, 2, 3}));
    // And a skin tile tapped in the same frame.
    ASSERT_TRUE(Tile(p, "SkinCase:0 Hands")->Click());
  }
  // No frame has been stepped yet, so the refusal must come from the start of the routine itself.
  EXPECT_EQ(*second, false) << "refused in the same frame";
  // A tap that is refused must not leave its tile locked.
  EXPECT_TRUE(Tile(p, "SkinCase:0 Hands")->interactable);
  // One line for the car case and one for the tapped tile.
  EXPECT_EQ(p.Logged("Кейс уже открывается."), 2u);
  ASSERT_TRUE(StepUntil(p, [&] { return first->has_value(); }));
  EXPECT_EQ(*first, true);
  int cars = 0;
  for (auto* c : p.cars()->Cars) cars += c->isPurchased ? 1 : 0;
  // The refused car case must not have given out a prize behind its false answer.
  EXPECT_EQ(cars, 0);
  // The weapon case needs no video, and the tile was refused before it could ask for one.
  EXPECT_EQ(p.ads->showCount(), 0);
}

TEST_F(CaseManagerTest, TheRouletteRuns91TicksToScaleOneAndAHalfAndEndsOnThePrize) {
  Phone& p = SignedIn();
  CaseManager* c = p.cases();
  auto grey = engine::Color{0.5f, 0.5f, 0.5f, 1.0f};
  // A prize and what the screen must show once the roulette stops on it. The label is for
  // ammunition and experience; the grey car stands behind a tuning part.
  struct Row {
    CaseReward prize;
    std::string label;  // empty: hidden
    bool backCar;
  };
  engine::SpritePtr bullet = p.weapons()->WeaponsCategory[1].bulletSprite;
  std::vector<Row> rows = {
      {CaseReward(RewardType::Ammo, bullet, 5), "x5", false},
      {CaseReward(RewardType::XP, c->nullSprite, 1, 100, ""), "+100 XP", false},
      {CaseReward(RewardType::Tuning, p.cars()->Cars[0]->tunings[0].skins[1].skinSprite, "Sedan"), "", true},
      {CaseReward(RewardType::Car, p.cars()->Cars[1]->carSprite, "Hatchback", engine::Color{1, 0, 0, 1}), "", false},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(progression::RewardTypeName(row.prize.Type));
    CaseRewardList list;
    list.Add(row.prize, 3);
    // A second reward with another label is in the list, so the roulette has something else it
    // could stop on. Ending on "x2" instead of "x5" in the first row would be noticed.
    list.Add(CaseReward(RewardType::Ammo, bullet, 2), 1);
    int ended = 0;
    // Measured on the scene's clock, which moves by 0.05 seconds a frame, so the length does not
    // depend on how fast the test runs.
    double started = p.scene().time();
    {
      engine::CurrentClientScope scope(*p.client);
      c->StartRoutine(c->PlayCaseOpeningAnimation(list, row.prize, [&] { ++ended; }));
    }
    // The panel opens and the close button disappears before the first wait, so both can be
    // checked without a frame.
    EXPECT_TRUE(c->openCasePanel->activeSelf());
    EXPECT_FALSE(c->closeCaseBtn->activeSelf()) << "hidden while it runs";
    ASSERT_TRUE(StepUntil(p, [&] { return ended > 0; }));
    // A few frames beyond the end, so that a second call of the ending callback would be counted.
    Step(p, 3);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(c->rouletteTicks(), 91);
    EXPECT_GE(p.scene().time() - started, 7.0);
    EXPECT_FLOAT_EQ(c->caseImageAnim->transform().localScale().x, 1.5f);
    EXPECT_EQ(c->caseImageAnim->sprite, c->openedCaseSprite);
    // The picture shown at the end has to be that of the prize handed in, not whichever one the
    // last tick happened to show.
    EXPECT_EQ(c->caseItem->sprite, row.prize.Sprite);
    EXPECT_EQ(c->caseImageAnim->material->GetColor(CaseManager::kCaseColorProperty), row.prize.Color);
    EXPECT_TRUE(c->closeCaseBtn->activeSelf());
    EXPECT_EQ(c->ammoText->gameObject().activeSelf(), !row.label.empty());
    if (!row.label.empty()) EXPECT_EQ(c->ammoText->text, row.label);
    EXPECT_EQ(c->backCarImage->gameObject().activeSelf(), row.backCar);
    if (row.backCar) EXPECT_EQ(c->backCarImage->color, grey);
    size_t clicks = 0;
    for (auto& s : c->audioSource->played()) clicks += s.clip == "Case_Click" ? 1 : 0;
    EXPECT_GE(clicks, 91u);
    // The close control hides the grey car.
    {
      engine::CurrentClientScope scope(*p.client);
      // Tapped with the phone current, as the button's handler acts on this phone's scene.
      c->closeCaseBtn->GetComponent<engine::Button>()->Click();
    }
    EXPECT_FALSE(c->backCarImage->gameObject().activeSelf());
  }
}

TEST_F(CaseManagerTest, TheAdGateAnswersOnceForEachOutcomeAndAVanishedWrapperEndsTheWait) {
  Phone& p = SignedIn();
  using S = services::LocalAdService::Script;
  // Each script stands for one way a show can end, and just the one that grants the reward may
  // answer true.
  for (auto [script, expected] : std::vector<std::pair<S, bool>>{{S::NoVideo, false}, {S::EarlyClose, false},
                                                                  {S::ShowFails, false}, {S::Reward, true}}) {
    Ads(p, script);
    // Keeps every answer, not just the last, so a gate that answered twice would give a list of
    // two. It is shared because the callback may outlive this pass of the loop.
    auto calls = std::make_shared<std::vector<bool>>();
    {
      engine::CurrentClientScope scope(*p.client);
      p.cases()->StartRoutine(p.cases()->ShowRewardedAd([calls](bool ok) { calls->push_back(ok); }));
    }
    ASSERT_TRUE(StepUntil(p, [&] { return !calls->empty(); }));
    // Five more frames leave room for a late second answer before the list is compared.
    Step(p, 5);
    EXPECT_EQ(*calls, std::vector<bool>{expected});
  }
  EXPECT_GE(p.Logged("Реклама недоступна."), 1u);
  // A video that never answers, then the wrapper goes: the gate ends with false instead of waiting for ever.
  Ads(p, S::Manual);
  {
    engine::CurrentClientScope scope(*p.client);
    // On Manual nothing becomes available by itself. Without this call the gate would find no
    // video and answer false at once, and the wait would not be tested.
    p.ads->RaiseAvailable(true);
  }
  Step(p, 2);
  auto calls = std::make_shared<std::vector<bool>>();
  {
    engine::CurrentClientScope scope(*p.client);
    p.cases()->StartRoutine(p.cases()->ShowRewardedAd([calls](bool ok) { calls->push_back(ok); }));
  }
  Step(p, 5);
  // The video is running and nobody has ended it, so there must be no answer yet.
  EXPECT_TRUE(calls->empty());
  {
    // Both the lookup of the wrapper and its destruction happen with this phone current, so it is
    // this phone's wrapper that goes.
    engine::CurrentClientScope scope(*p.client);
    p.scene().Destroy(&frontend::AdsManager::_instance()->gameObject());
  }
  // Leaves time for the destruction to take effect and for the waiting routine to notice it; the
  // answer has to be a single false.
  Step(p, 3);
  EXPECT_EQ(*calls, std::vector<bool>{false});
}

}  // namespace
