// The menu's small screens on the shipped menu scene: texts in two languages,
// the message of the day, the sound panel, the community button.
#include <cmath>

#include "MenuFixture.h"
#include "data/SafePrefs.h"
#include "frontend/AccountMessages.h"
#include "frontend/MainMenuMessage.h"
#include "frontend/MainMenuSettings.h"
#include "frontend/OpenScene.h"
#include "frontend/SimpleLocalization.h"
#include "platform/backend/Error.h"
#include "platform/engine/Audio.h"

using menutest::MenuFixture;
namespace msg = frontend::AccountMessages;

namespace {

// Adds two readers for what the menu shows and plays. Both go through the fixture's client, so
// OpenMenu must have run first.
class MenuScreensTest : public MenuFixture {
 protected:
  // Reads the Text on the first child of the named object, which is where the menu's buttons keep
  // their caption. Gives null when the object is missing, has no children, or its first child has
  // no Text.
  engine::Text* Label(const std::string& parent) {
    engine::GameObject* go = Object(parent);
    return go && go->transform().childCount() ? go->transform().GetChild(0)->gameObject().GetComponent<engine::Text>() : nullptr;
  }
  // The starting value of 1 is above every level these tests expect, so a failed read cannot pass
  // for a real one.
  float Level(const char* param) {
    float dB = 1;
    auto* mixer = client->scene().FindObjectOfType<frontend::MainMenuSettings>()->audioMixerGroup;
    EXPECT_TRUE(mixer && mixer->GetFloat(param, dB)) << param;
    return dB;
  }
};

}  // namespace

TEST_F(MenuScreensTest, EveryAccountMessageInBothLanguages) {
  OpenMenu();
  struct Row {
    // Holds the message and not its text, so one table serves every language: text() picks the
    // wording anew on each pass. The same error can read differently by action: InvalidEmail has
    // its own wording at sign-in but falls to the general failure text at registration.
    const frontend::AccountMessage& m;
    const char* ru;
    const char* en;
  } rows[] = {
      {msg::SignIn(backend::InvalidEmail), "Неверный Email", "Invalid Email"},
      {msg::SignIn(backend::WrongPassword), "Неверный Пароль", "Wrong Password"},
      {msg::SignIn(backend::UserNotFound), "Аккаунт не найден", "Account does not exist"},
      {msg::SignIn(backend::MissingEmail), "Введите Email", "Missing Email"},
      {msg::SignIn(backend::MissingPassword), "Введите Пароль", "Missing Password"},
      {msg::SignIn(backend::TooManyRequests), "Login Failed!", "Login Failed!"},
      {msg::kEmailTaken, "Этот email уже используется.", "This email is already in use."},
      {msg::kNameTaken, "Это имя уже используется.", "This username is already taken."},
      {msg::kMissingUsername, "Введите имя", "Missing Username"},
      {msg::kPasswordMismatch, "Пароль не совпадает!", "Password Does Not Match!"},
      {msg::Register(backend::EmailInUse), "Email уже используется", "Email Already In Use"},
      {msg::Register(backend::WeakPassword), "Слабый пароль", "Weak Password"},
      {msg::Register(backend::MissingEmail), "Введите email", "Missing Email"},
      {msg::Register(backend::MissingPassword), "Введите пароль", "Missing Password"},
      {msg::Register(backend::InvalidEmail), "Ошибка Регистрации!", "Register Failed!"},
      {msg::kUsernameSetFailed, "Username Set Failed!", "Username Set Failed!"},
      {msg::Verification(backend::TooManyRequests), "Слишком много запросов", "Too many Request"},
      {msg::Verification(backend::InvalidRecipient), "Введенный вами Email недействителен", "The Email you entered is invalid"},
      {msg::Verification(backend::Cancelled), "Подтверждение электронной почты было отменено", "Email verification was cancelled"},
      {msg::Verification(backend::OtherAuth), "Неизвестная ошибка: Повторите попытку позже", "Unknown Error : Please try again later"},
      {msg::kRenameNoUser, "Пользователь не вошел в систему", "User is not logged in"},
      {msg::kRenameEmpty, "Псевдоним пуст", "Nickname is empty"},
      {msg::kRenameTaken, "Новое имя пользователя уже занято", "New username is already taken."},
  };
  // Only index 1 selects Russian. Index 2 stands for a value with no language of its own, and it
  // reads as English just like 0.
  for (int language : {1, 0, 2}) {
    prefs().SetInt("LanguageIndex", language);
    for (auto& r : rows) EXPECT_EQ(r.m.text(), language == 1 ? r.ru : r.en) << r.en << " in " << language;
  }
  prefs().SetInt("LanguageIndex", 0);
  // The reason is passed in already translated and is appended to a lead-in chosen by the stored
  // language. The English form puts " :" before it, the Russian one only a space.
  ui()->ShowVerificationRespose(false, "a@example.com", "Too many Request");
  EXPECT_EQ(ui()->emailVerificationText->text, "Couldn`t sent email :Too many Request");
  prefs().SetInt("LanguageIndex", 1);
  ui()->ShowVerificationRespose(false, "a@example.com", "Слишком много запросов");
  EXPECT_EQ(ui()->emailVerificationText->text, "Не удалось отправить электронное письмо Слишком много запросов");
}

TEST_F(MenuScreensTest, TheSwitcherStoresTheNextLanguageAndEveryRegisteredTextFollows) {
  OpenMenu();
  auto* blank = &client->scene().CreateGameObject("Blank")->AddComponent<frontend::SimpleLocalization>();
  // The localized components need a frame to register themselves and fill in their texts.
  Step(2);
  // No stored choice: Russian.
  EXPECT_EQ(Label("Language")->text, "Русский");
  EXPECT_EQ(Label("Community")->text, "Сообщество");
  // Taken as a baseline for the count after one text is destroyed at the end.
  size_t registered = frontend::LocalizationManager::localizedTexts().size();
  EXPECT_GE(registered, 5u);
  ASSERT_TRUE(Object("Language")->GetComponent<engine::Button>()->Click());
  // With no choice stored the menu counts as Russian, so the first click moves to English. The
  // default of -1 tells a stored 0 from a missing key.
  EXPECT_EQ(prefs().GetInt("LanguageIndex", -1), 0);
  EXPECT_EQ(Label("Language")->text, "English");
  EXPECT_EQ(Label("Community")->text, "Community");
  // A component without texts switches nothing.
  blank->SwitchLanguage();
  EXPECT_EQ(prefs().GetInt("LanguageIndex", -1), 0);
  Object("Language")->GetComponent<engine::Button>()->Click();
  // From 0 the switch goes back to 1, so the two languages alternate.
  EXPECT_EQ(prefs().GetInt("LanguageIndex", -1), 1);
  EXPECT_EQ(Label("Community")->text, "Сообщество");
  // A destroyed text leaves the list.
  client->scene().Destroy(Object("Community"));
  // Destroy takes effect during a step; only then does the component leave the shared list.
  Step();
  EXPECT_EQ(frontend::LocalizationManager::localizedTexts().size(), registered - 1);
}

TEST_F(MenuScreensTest, EachPhoneSwitchesOnlyItsOwnTexts) {
  OpenMenu();
  Step(2);
  // A second phone in the same process, its own settings.
  std::filesystem::create_directories(dir / "tablet");
  engine::ClientOptions o;
  o.name = "tablet";
  o.content = testsupport::RepoContent();
  o.dataDir = (dir / "tablet").string();
  engine::Client tablet(o);
  auto tabletSession = backend::Session::Attach(tablet, server);
  engine::GameObject* tabletCommunity = nullptr;
  {
    // Makes the tablet current only while its scene loads. After this block the phone is the
    // current client again, which the click further down relies on.
    engine::CurrentClientScope in(tablet);
    ASSERT_TRUE(tablet.scene().LoadSceneNow("MainMenu"));
    tabletCommunity = tablet.scene().Find("Community");
  }
  for (int i = 0; i < 2; ++i) tablet.Step(1.0f / 60);
  ASSERT_TRUE(tabletCommunity && tabletCommunity->transform().childCount());
  engine::Text* tabletLabel = tabletCommunity->transform().GetChild(0)->gameObject().GetComponent<engine::Text>();
  ASSERT_NE(tabletLabel, nullptr);
  EXPECT_EQ(tabletLabel->text, "Сообщество");

  ASSERT_TRUE(Object("Language")->GetComponent<engine::Button>()->Click());
  // Gives the tablet a frame after the phone's click, so that a change leaking across would have
  // had the chance to show.
  tablet.Step(1.0f / 60);
  EXPECT_EQ(Label("Community")->text, "Community");
  EXPECT_EQ(tabletLabel->text, "Сообщество");
  // Getting the default back proves that nothing was written to the tablet's settings.
  EXPECT_EQ(tablet.prefs().GetInt("LanguageIndex", -1), -1);
}

TEST_F(MenuScreensTest, TheMessageOfTheDayBreaksLinesAtBackslashN) {
  // In C++ source "\\n" is two characters, a backslash and an n, which is what the stored value
  // holds. It is set before the menu opens because the menu fetches it on its own after that.
  ASSERT_TRUE(server->SetRemoteConfig("main_menu_message", "Hello\\nWorld").ok());
  OpenMenu();
  Settle();
  EXPECT_EQ(Object("MessageOfTheDay")->GetComponent<engine::Text>()->text, "Hello\nWorld");
  // A backslash with no n after it, here the last character, is left as it is.
  EXPECT_EQ(frontend::MainMenuMessage::WithLineBreaks("a\\nb\\"), "a\nb\\");
}

TEST_F(MenuScreensTest, SoundPanelLevelsAreKeptAndComeBackWithTheMenu) {
  OpenMenu();
  Step(2);
  auto* settings = client->scene().FindObjectOfType<frontend::MainMenuSettings>();
  EXPECT_EQ(settings->versionText->text, "Version: 1.0");
  settings->sliderMusic->SetValue(0.5f);
  // The slider is an amplitude turned into decibels: 20 × log10(0.5) is about -6.02.
  EXPECT_NEAR(Level("MusicVolume"), -6.0206f, 1e-3);
  EXPECT_FLOAT_EQ(data::SafePrefs::GetFloat("sliderMusic", 1), 0.5f);
  settings->sliderSound->SetValue(0.01f);
  // The same formula would give -40 dB for 0.01. The expected -80 shows that the bottom of the
  // slider is treated as silence.
  EXPECT_FLOAT_EQ(Level("SoundVolume"), -80.0f);
  // Mute acts on the master level, so the sliders keep their own values underneath it.
  settings->toggleMuteSound->SetIsOn(true);
  EXPECT_FLOAT_EQ(Level("MasterVolume"), -80.0f);
  // The next OpenMenu builds a new client that reads the settings file, so the values have to be
  // written out first.
  prefs().Save();

  OpenMenu();
  Step(2);
  // The earlier pointer died with the first client and must be looked up again.
  settings = client->scene().FindObjectOfType<frontend::MainMenuSettings>();
  EXPECT_TRUE(settings->toggleMuteSound->isOn());
  EXPECT_FLOAT_EQ(Level("MasterVolume"), -80.0f);
  EXPECT_FLOAT_EQ(settings->sliderMusic->value(), 0.5f);
  EXPECT_NEAR(Level("MusicVolume"), -6.0206f, 1e-3);
}

TEST_F(MenuScreensTest, TheCommunityButtonAlternatesAppAndWebLinks) {
  OpenMenu();
  auto* open = client->scene().FindObjectOfType<frontend::OpenScene>();
  // The third click shows that the sequence returns to the app link and does not stay on the web
  // one.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Object("Community")->GetComponent<engine::Button>()->Click());
  ASSERT_EQ(client->app().openedUrls.size(), 3u);
  EXPECT_EQ(client->app().openedUrls[0], open->appInviteLink);
  EXPECT_EQ(client->app().openedUrls[1], open->webInviteLink);
  EXPECT_EQ(client->app().openedUrls[2], open->appInviteLink);
  // If the two links were equal, the checks above would hold without any alternation.
  EXPECT_NE(open->appInviteLink, open->webInviteLink);
}

TEST_F(MenuScreensTest, ASecondUIManagerIsLoggedAndRemovedAndTheScreensSwitch) {
  OpenMenu();
  frontend::UIManager* first = ui();
  auto& second = client->scene().CreateGameObject("Second")->AddComponent<frontend::UIManager>();
  // The duplicate is removed during a step, not at the moment it is added.
  Step();
  EXPECT_TRUE(client->log().Contains("Instance already exists, destroying object!"));
  EXPECT_EQ(frontend::UIManager::instance(), first);
  EXPECT_EQ(Object("Second")->GetComponent<frontend::UIManager>(), nullptr) << "its object stays, the component goes";
  (void)second;
  first->RegisterScreen();
  EXPECT_FALSE(first->loginUI->activeSelf());
  EXPECT_TRUE(first->registerUI->activeSelf());
  first->LoginScreen();
  EXPECT_TRUE(first->loginUI->activeSelf());
  EXPECT_FALSE(first->registerUI->activeSelf());
}
