// The account screens on the shipped menu scene, on a real embedded backend
// in a temporary file, driven as a player would: typing and pressing buttons.
#include <functional>
#include <regex>

#include "DownBackend.h"
#include "MenuFixture.h"
#include "data/CloudSave.h"
#include "data/SafePrefs.h"
#include "frontend/AccountMessages.h"
#include "platform/engine/GameObject.h"

using menutest::MenuFixture;

namespace {

bool Active(engine::Ref<engine::GameObject>& go) { return go && go->activeSelf(); }

class AccountFlowTest : public MenuFixture {
 protected:
  std::string uid() { return session->auth().currentUser() ? session->auth().currentUser()->uid : ""; }
  bool SignedInLook() {
    auto* a = auth();
    return a && a->uniqID && a->uniqID->text.rfind("ID: ", 0) == 0 && Active(a->LogOutBtn);
  }
  // A new account, verified through its mail and signed in: the menu in its signed-in look.
  void SignedUpAndIn(const std::string& email, const std::string& name) {
    OpenMenu();
    Settle();
    Register(email, name);
    OpenNewestLink();
    SignIn(email);
    ASSERT_TRUE(StepUntil([&] { return SignedInLook(); }));
    Settle();
  }
};

}  // namespace

TEST_F(AccountFlowTest, RegisterVerifySignInReloadLogOutDeleteAndRegisterAgain) {
  OpenMenu();
  Settle();
  EXPECT_TRUE(std::regex_match(prefs().GetString("NickName"), std::regex("неАвторизирован[1-9][0-9]{2}")));
  EXPECT_TRUE(client->log().Contains("nukllawdlll "));
  EXPECT_TRUE(Active(auth()->ProfileNotificationEffect));

  // Registration leaves the address unverified: a mail, the verification panel, no reload, no index nodes.
  const std::string email = "rider.one@mail.example";
  Register(email, "Rider");
  ASSERT_EQ(MailCount(), 1u);
  EXPECT_TRUE(ui()->emailVerificationPanel->activeSelf());
  EXPECT_EQ(ui()->emailVerificationText->text,
            "Пожалуйста, подтвердите свой адрес электронной почты \n Письмо с подтверждением было отправлено на адрес " + email);
  EXPECT_FALSE(Exists({"usernames", "Rider"}));

  OpenNewestLink();
  prefs().SetString("Prefix", "VIP");
  data::SafePrefs::SetInt("WardrobeHead", 3);
  SignIn(email);
  // The verified sign-in writes both index nodes (two dots, two commas) and reloads the menu.
  EXPECT_TRUE(Exists({"usernames", "Rider"}));
  EXPECT_TRUE(Exists({"emails", "rider,one@mail,example"}));
  ASSERT_TRUE(StepUntil([&] { return SignedInLook() && auth()->graffitiMainTexture->sprite; }));
  EXPECT_EQ(auth()->uniqID->text, "ID: " + uid());
  EXPECT_EQ(auth()->nickName->text, "[VIP]Rider");
  EXPECT_EQ(prefs().GetString("NickName"), "Rider");
  EXPECT_FALSE(Active(auth()->LoginBtn));
  EXPECT_FALSE(Active(auth()->ProfileNotificationEffect));
  EXPECT_TRUE(ui()->NickNamePanel->activeSelf());
  // A new account has no profile node; cars and weapons load as defaults; the own picture falls back.
  EXPECT_TRUE(client->log().Contains("Данные игрока не загружены. Продолжаем работу с локальными данными."));
  EXPECT_FALSE(client->log().Contains("Данные машин не загружены"));
  EXPECT_TRUE(client->log().Contains("не найдена, загружаем дефолтную."));
  EXPECT_EQ(auth()->graffitiMainTexture->sprite->texture->width(), 4);
  EXPECT_EQ(auth()->playerData->graffiti[0].GraffitiSprite->filterMode, engine::FilterMode::Point);

  // Log-out: a four-digit guest, the prefix kept, the head choice gone, the guest look after the reload.
  auth()->LogOut();
  // The reload that follows names a new guest again, with three digits.
  EXPECT_TRUE(std::regex_match(prefs().GetString("NickName"), std::regex("неАвторизирован[1-9][0-9]{3}")));
  ASSERT_TRUE(StepUntil([&] { return auth() && Active(auth()->LoginBtn) && !auth()->user; }));
  Settle();
  EXPECT_EQ(prefs().GetString("Prefix"), "VIP");
  EXPECT_FALSE(data::SafePrefs::HasKey("WardrobeHead"));
  EXPECT_FALSE(session->auth().currentUser());

  // Deleting the account keeps its index nodes, so the address stays taken.
  SignIn(email);
  ASSERT_TRUE(StepUntil([&] { return SignedInLook(); }));
  auth()->DeleteUserAccount();
  ASSERT_TRUE(StepUntil([&] { return client->log().Contains("Аккаунт успешно удален."); }));
  ASSERT_TRUE(StepUntil([&] { return auth() && Active(auth()->LoginBtn) && !auth()->user; }));
  Settle();
  EXPECT_TRUE(Exists({"emails", "rider,one@mail,example"}));
  Register(email, "Rider2");
  EXPECT_EQ(auth()->warningRegisterText->text, "Этот email уже используется.");
  EXPECT_EQ(MailCount(), 1u) << "no account was made";
}

TEST_F(AccountFlowTest, RegistrationMessagesComeAfterBothIndexLookups) {
  OpenMenu();
  Settle();
  prefs().SetInt("LanguageIndex", 0);
  struct Case {
    const char* email;
    const char* name;
    const char* again;
    const char* message;
  } cases[] = {
      {"a@example.com", "Bob", "other-pass", "Password Does Not Match!"},
      {"a@example.com", "", "", "This username is already taken."},
      {"a@example.com", "bad/name", "", "This username is already taken."},
      {"a@example.com", "Bad\xff\xfe", "", "This username is already taken."},
      {"a@example.com", "tab\tname", "", "This username is already taken."},
      // The service's code for a bad address has no registration text of its own.
      {"not an address", "Bob", "", "Register Failed!"},
  };
  for (auto& c : cases) {
    auth()->warningRegisterText->SetText("");
    Register(c.email, c.name, menutest::kPassword, c.again);
    EXPECT_EQ(auth()->warningRegisterText->text, c.message) << c.email << " / " << c.name;
  }
  EXPECT_EQ(MailCount(), 0u);
  EXPECT_FALSE(Exists({"usernames", "bad"}));
}

TEST_F(AccountFlowTest, SignInMessagesInBothLanguages) {
  OpenMenu();
  Settle();
  Register("known@example.com", "Known");
  session->auth().signOut();
  struct Case {
    int language;
    const char* email;
    const char* password;
    const char* message;
  } cases[] = {
      {1, "known@example.com", "wrong-pass", "Неверный Пароль"},
      {0, "known@example.com", "wrong-pass", "Wrong Password"},
      {0, "nobody@example.com", "whatever-pass", "Account does not exist"},
      {1, "", "whatever-pass", "Введите Email"},
      {0, "known@example.com", "", "Missing Password"},
  };
  for (auto& c : cases) {
    prefs().SetInt("LanguageIndex", c.language);
    SignIn(c.email, c.password);
    EXPECT_EQ(auth()->warningLoginText->text, c.message) << c.email << " " << c.language;
    EXPECT_EQ(auth()->warningLoginText->color, frontend::kMessageRed);
  }
  EXPECT_FALSE(client->log().Contains("wrong-pass")) << "a password is never logged";
}

TEST_F(AccountFlowTest, AnUnverifiedSignInSendsTheMailAndKeepsTheGuestLook) {
  OpenMenu();
  Settle();
  Register("late@example.com", "Late");
  session->auth().signOut();
  size_t before = MailCount();
  SignIn("late@example.com");
  EXPECT_EQ(MailCount(), before + 1);
  EXPECT_TRUE(ui()->emailVerificationPanel->activeSelf());
  EXPECT_TRUE(Active(auth()->LogOutBtn));
  EXPECT_FALSE(Active(auth()->DeleteAccountBtn));
  EXPECT_FALSE(Exists({"emails", "late@example,com"}));
}

TEST_F(AccountFlowTest, RenameRefusesItsOwnNameAndNamesThatCannotBeKeys) {
  ASSERT_NO_FATAL_FAILURE(SignedUpAndIn("named@example.com", "Named"));
  prefs().SetInt("LanguageIndex", 0);
  struct Case {
    std::string name;
    const char* message;
  } cases[] = {{"Named", "New username is already taken."},
               {"a/b", "New username is already taken."},
               {std::string("bad\x01name"), "New username is already taken."},
               {"", "Nickname is empty"}};
  for (auto& c : cases) {
    auth()->usernameChangeField->SetText(c.name);
    auth()->ChangeUsername();
    Settle();
    EXPECT_EQ(auth()->warningChangeNicknameText->text, c.message) << c.name;
  }
  EXPECT_EQ(auth()->warningChangeNicknameText->color, frontend::kMessageYellow);
  EXPECT_FALSE(Exists({"usernames", "a"}));
  EXPECT_TRUE(Exists({"usernames", "Named"}));

  // A free name moves the index entry and the account's name.
  auth()->usernameChangeField->SetText("Renamed");
  auth()->ChangeUsername();
  Settle();
  EXPECT_TRUE(Exists({"usernames", "Renamed"}));
  EXPECT_FALSE(Exists({"usernames", "Named"}));
  EXPECT_EQ(prefs().GetString("NickName"), "Renamed");
  EXPECT_EQ(auth()->nickName->text, "Renamed");
  EXPECT_EQ(auth()->warningChangeNicknameText->color, frontend::kMessageGreen);
  EXPECT_EQ(auth()->usernameChangeField->text(), "");

  // The name field's buttons keep a name under the account and bring it back.
  auth()->usernameRegisterField->SetText("Saved");
  auth()->SaveNameButton();
  Settle();
  auth()->usernameRegisterField->SetText("");
  auth()->LoadNameButton();
  Settle();
  EXPECT_EQ(auth()->usernameRegisterField->text(), "Saved");
}

TEST_F(AccountFlowTest, AKeptVerifiedSignInFillsTheProfileFromTheThreeLoadsAndStartsTheGrids) {
  ASSERT_NO_FATAL_FAILURE(SignedUpAndIn("kept@example.com", "Kept"));
  // What the account has in the cloud: the third car picked, the second pistol owned and picked.
  std::string token = session->auth().sessionToken();
  std::string id = uid();
  data::CarDataSO* cars = auth()->carData;
  cars->Cars[2]->isPurchased = true;
  cars->pickedCar = 2;
  ASSERT_TRUE(server->SetRawJson(token, {"users", id, "carData"}, data::CloudSave::ToJson(*cars)).ok());
  data::PlayerData* profile = auth()->playerData;
  profile->pickedGraffitiIndex = 3;
  ASSERT_TRUE(server->SetRawJson(token, {"users", id, "PlayerData"}, data::CloudSave::ToJson(*profile)).ok());

  // The next run of the app: same settings, same store.
  OpenMenu();
  // The scene's level list and case grids are found and started, in this order.
  ASSERT_TRUE(StepUntil([&] {
    return SignedInLook() && Logged("Генерация кейсов для тюнинга машин завершена.") > 0 && auth()->graffitiMainTexture->sprite;
  }));
  std::vector<std::string> order;
  for (auto& e : client->log().History())
    for (const char* line : {"Генерация уровней...", "Генерация кейсов для оружия...", "Генерация кейсов для тюнинга машин..."})
      if (e.message == line) order.push_back(line);
  EXPECT_EQ(order, (std::vector<std::string>{"Генерация уровней...", "Генерация кейсов для оружия...",
                                             "Генерация кейсов для тюнинга машин..."}));
  ASSERT_TRUE(auth()->playerLevelManager && auth()->caseManager);
  EXPECT_EQ(auth()->playerLevelManager->auth, auth()->auth);
  EXPECT_TRUE(auth()->playerLevelManager->dbReference.valid());
  EXPECT_FALSE(client->log().Contains("Данные игрока не загружены"));
  EXPECT_EQ(auth()->carData->pickedCar, 2);
  ASSERT_FALSE(auth()->CentralCar.empty());
  EXPECT_EQ(auth()->CentralCar[0]->sprite, auth()->carData->Cars[2]->carSprite);
  // Picked graffiti 3 is shown, while entry 0 still gets the own (here: default) picture.
  EXPECT_EQ(auth()->graffitiMainTexture->sprite->texture, auth()->playerData->graffiti[3].GraffitiSprite);
  EXPECT_EQ(auth()->playerData->graffiti[0].GraffitiSprite->width(), 4);
  // Not owned weapons of the other categories show the null sprite.
  EXPECT_EQ(auth()->pickedWeaponsImage[1]->sprite, auth()->nullSprite);
}

TEST_F(AccountFlowTest, AKeptUnverifiedSignInSendsAMailEachStartUntilTheLimitAnswers) {
  OpenMenu();
  Settle();
  Register("slow@example.com", "Slow");
  size_t mails = MailCount();
  prefs().SetInt("LanguageIndex", 0);
  prefs().Save();
  std::string last;
  for (int run = 0; run < 8; ++run) {
    OpenMenu();
    ASSERT_TRUE(StepUntil([&] { return ui()->emailVerificationPanel->activeSelf(); })) << run;
    last = ui()->emailVerificationText->text;
    EXPECT_FALSE(Active(auth()->DeleteAccountBtn));
  }
  EXPECT_GT(MailCount(), mails);
  EXPECT_EQ(last, "Couldn`t sent email :Too many Request");
}

TEST_F(AccountFlowTest, ADamagedStoredProfileStillGivesTheSignedInLook) {
  ASSERT_NO_FATAL_FAILURE(SignedUpAndIn("odd@example.com", "Odd"));
  std::string token = session->auth().sessionToken(), id = uid();
  // Indices no list has: a car, a weapon pick, a graffiti pick.
  ASSERT_TRUE(server->SetRawJson(token, {"users", id, "carData"}, R"({"Cars":[],"pickedCar":99})").ok());
  ASSERT_TRUE(server->SetRawJson(token, {"users", id, "WeaponData"}, R"({"WeaponPickedIndices":[0,77,0,0,0]})").ok());
  ASSERT_TRUE(server->SetRawJson(token, {"users", id, "PlayerData"}, R"({"pickedGraffitiIndex":42})").ok());
  OpenMenu();
  // The loader puts the indices back in range; the profile is drawn in full.
  ASSERT_TRUE(StepUntil([&] { return SignedInLook() && auth()->graffitiMainTexture->sprite; }));
  EXPECT_EQ(auth()->playerData->pickedGraffitiIndex, 0);
  EXPECT_NE(auth()->pickedWeaponsImage[0]->sprite, nullptr);
}

// Whatever the assets hold when the profile is drawn (a partial load, authored
// lists shorter than the scene's images), each index is checked before use.
TEST_F(AccountFlowTest, EveryIndexTheProfileUsesIsCheckedAndABadOneSkipsOnlyItsImage) {
  OpenMenu();
  Settle();
  frontend::AuthManager* a = auth();
  data::CarDataSO* cars = a->carData;
  data::WeaponDataSO* weapons = a->weaponData;
  ASSERT_TRUE(cars && weapons && !cars->Cars.empty() && cars->Cars[0] && weapons->WeaponsCategory.size() > 1);
  ASSERT_GT(a->CentralCar.size(), 1u);
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* warning;
  } cases[] = {
      {"a car the list lacks", [&] { cars->pickedCar = 99; }, "the picked car 99"},
      {"a tuning skin the slot lacks",
       [&] {
         cars->pickedCar = 0;
         cars->Cars[0]->pickedTuningSpriteIndices.assign(1, 50);
       },
       "the picked tuning skin 50"},
      {"more picked slots than the car has",
       [&] {
         cars->pickedCar = 0;
         cars->Cars[0]->pickedTuningSpriteIndices.assign(cars->Cars[0]->tunings.size() + 1, 0);
       },
       "the tuning slot"},
      {"more tuning images than picked slots",
       [&] {
         cars->pickedCar = 0;
         cars->Cars[0]->pickedTuningSpriteIndices.clear();
         cars->Cars[0]->pickedTuningSprite.clear();
       },
       "the tuning image 0"},
      {"a weapon the category lacks", [&] { weapons->WeaponPickedIndices.assign(weapons->WeaponsCategory.size(), 0);
                                           weapons->WeaponPickedIndices[1] = 77; },
       "the picked weapon 77"},
      {"fewer picks than categories", [&] { weapons->WeaponPickedIndices.assign(1, 0); }, "the category's pick 1"},
      {"a negative pick", [&] { weapons->WeaponPickedIndices.assign(weapons->WeaponsCategory.size(), 0);
                                weapons->WeaponPickedIndices[1] = -3; },
       "the picked weapon -3"},
  };
  for (auto& c : cases) {
    cars->SetDefaultCarData();
    weapons->SetDefaultWeaponSettings();
    for (auto& img : a->CentralCar) img->sprite = nullptr;
    for (auto& img : a->pickedWeaponsImage) img->sprite = nullptr;
    c.damage();
    size_t before = Logged(c.warning);
    a->SetCar();
    a->SetPlayerSettings();
    EXPECT_GT(Logged(c.warning), before) << c.what;
    // The rest of the profile is still drawn.
    EXPECT_NE(a->pickedWeaponsImage[0]->sprite, nullptr) << c.what;
    if (cars->pickedCar == 0) EXPECT_EQ(a->CentralCar[0]->sprite, cars->Cars[0]->carSprite) << c.what;
  }

  // A graffiti pick the list lacks: the own picture still becomes entry 0, the profile image stays.
  a->graffitiMainTexture->sprite = nullptr;
  a->playerData->pickedGraffitiIndex = 42;
  a->StartRoutine(a->InitTexture("someone"));
  ASSERT_TRUE(StepUntil([&] { return client->log().Contains("the picked graffiti 42"); }));
  EXPECT_EQ(a->graffitiMainTexture->sprite, nullptr);
  ASSERT_NE(a->playerData->graffiti[0].GraffitiSprite, nullptr);
  EXPECT_EQ(a->playerData->graffiti[0].GraffitiSprite->width(), 4);
}

class NoDefaultPicture : public AccountFlowTest {
 protected:
  void SetUp() override {
    seedDefaultPicture = false;
    AccountFlowTest::SetUp();
  }
};

TEST_F(NoDefaultPicture, WithoutEitherPictureTheProfileImageStaysAndAnErrorIsLogged) {
  OpenMenu();
  Settle();
  Register("bare@example.com", "Bare");
  OpenNewestLink();
  SignIn("bare@example.com");
  ASSERT_TRUE(StepUntil([&] { return client->log().Contains("Не удалось загрузить дефолтную текстуру."); }));
  EXPECT_TRUE(SignedInLook());
  EXPECT_EQ(auth()->graffitiMainTexture->sprite, nullptr);
}

TEST_F(AccountFlowTest, AKeptVerifiedSignInOfflineGoesOnWithTheCachedNameAndItsWarnings) {
  auto down = std::make_shared<menutest::DownBackend>(server);
  attached = down;
  ASSERT_NO_FATAL_FAILURE(SignedUpAndIn("away@example.com", "Away"));

  // The next run finds no network: the reload and every load fail, the chain goes on.
  down->down = true;
  OpenMenu();
  ASSERT_TRUE(StepUntil([&] {
    return client->log().Contains("Не удалось загрузить дефолтную текстуру.") &&
           client->log().Contains("Генерация кейсов для тюнинга машин завершена.");
  }));
  EXPECT_TRUE(SignedInLook());
  EXPECT_EQ(auth()->nickName->text, "Away");
  EXPECT_EQ(prefs().GetString("NickName"), "Away");
  EXPECT_TRUE(client->log().Contains("The kept user was not reloaded"));
  for (const char* w : {"Данные игрока не загружены. Продолжаем работу с локальными данными.",
                        "Данные машин не загружены. Продолжаем работу с локальными данными.",
                        "Данные оружия не загружены. Продолжаем работу с локальными данными."})
    EXPECT_TRUE(client->log().Contains(w)) << w;
  // The level list and both grids are still built.
  for (const char* line : {"Генерация уровней...", "Генерация кейсов для оружия завершена.",
                           "Генерация кейсов для тюнинга машин завершена."})
    EXPECT_TRUE(client->log().Contains(line)) << line;
  // Built from what the assets hold: their defaults.
  EXPECT_NE(auth()->pickedWeaponsImage[0]->sprite, nullptr);
  EXPECT_EQ(auth()->graffitiMainTexture->sprite, nullptr);
}

TEST_F(AccountFlowTest, WithoutTheBackendsDependenciesTheMenuStaysAGuestEvenWithAKeptSignIn) {
  auto down = std::make_shared<menutest::DownBackend>(server);
  attached = down;
  ASSERT_NO_FATAL_FAILURE(SignedUpAndIn("kept2@example.com", "Kept2"));

  down->broken = true;
  OpenMenu();
  Settle();
  EXPECT_TRUE(client->log().Contains("Could not resolve all backend dependencies: Unavailable"));
  EXPECT_FALSE(client->log().Contains("nukllawdlll"));
  EXPECT_FALSE(auth()->user);
  EXPECT_TRUE(Active(auth()->loadingPanel));
  EXPECT_TRUE(Active(auth()->LoginBtn));
  EXPECT_FALSE(Active(auth()->LogOutBtn));
  EXPECT_TRUE(std::regex_match(prefs().GetString("NickName"), std::regex("неАвторизирован[1-9][0-9]{2}")));
}

TEST_F(AccountFlowTest, AReloadInTheMiddleOfTheChainLeavesNothingRunningInTheOldMenu) {
  ASSERT_NO_FATAL_FAILURE(SignedUpAndIn("twice@example.com", "Twice"));

  const char* chainEnd = "не найдена, загружаем дефолтную.";
  OpenMenu();
  ASSERT_TRUE(StepUntil([&] { return SignedInLook(); }));
  ASSERT_EQ(Logged(chainEnd), 0u) << "the loads are still under way";
  client->scene().LoadScene("MainMenu");
  ASSERT_TRUE(StepUntil([&] { return Logged(chainEnd) > 0 && auth()->graffitiMainTexture->sprite; }));
  EXPECT_EQ(session->auth().stateChangedListeners(), 1u) << "the old menu's subscription ended with it";
  // A sign-out now reaches the new menu alone.
  session->auth().signOut();
  Settle();
  EXPECT_EQ(Logged(chainEnd), 1u) << "only the new menu's chain ran to its end";
  EXPECT_EQ(Logged("Signed out "), 1u);
  EXPECT_FALSE(auth()->user);
}

TEST_F(AccountFlowTest, AKeptSignInOfAnAccountDeletedOnAnotherDeviceStartsAsAGuest) {
  ASSERT_NO_FATAL_FAILURE(SignedUpAndIn("gone@example.com", "Gone"));
  auto other = server->SignIn("gone@example.com", menutest::kPassword);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(server->DeleteUser(other.value.sessionToken).ok());

  OpenMenu();
  ASSERT_TRUE(StepUntil([&] { return client->log().Contains("Signed out "); }));
  Settle();
  EXPECT_FALSE(auth()->user);
  EXPECT_FALSE(SignedInLook());
  EXPECT_TRUE(Active(auth()->LoginBtn));
  EXPECT_FALSE(client->log().Contains("Данные игрока не загружены")) << "no load for an account that is gone";
  EXPECT_TRUE(std::regex_match(prefs().GetString("NickName"), std::regex("неАвторизирован[1-9][0-9]{2}")));
}
