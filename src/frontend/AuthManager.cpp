/*
 * Drives the menu's account life, from sign-in, registration and verification to renaming, log-out
 * and deletion, and fills the menu with the player's data. Start resets the data assets, then a
 * chain of routines checks the backend, subscribes to account changes and, for a kept verified
 * user, loads the cloud saves and draws car, weapons and graffiti. The member user is the shared
 * state; AuthStateChanged matches it to the service and copies it to CloudDataManager. A verified
 * login, a log-out and a deletion end by reloading the scene, so the same start-up chain redraws
 * the menu.
 */
#include "frontend/AuthManager.h"

#include <memory>

#include "data/CloudDataManager.h"
#include "data/CloudSave.h"
#include "data/SafePrefs.h"
#include "data/TextureLoader.h"
#include "frontend/AccountMessages.h"
#include "frontend/UIManager.h"
#include "platform/backend/Path.h"
#include "platform/engine/Client.h"
#include "platform/engine/ClientInstance.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Settings.h"

namespace frontend {

// Every awaited request or routine is made first and awaited by name: our
// compiler destroys the temporaries of a co_await expression twice.

namespace {

// A reference that tests false is skipped, so the flows below also run in a menu that lacks the
// object.
void Show(const engine::Ref<engine::GameObject>& go, bool on) {
  if (go) go->SetActive(on);
}

void Empty(const engine::Ref<engine::InputField>& f) {
  if (f) f->SetText("");
}

// A missing field reads as an empty text and takes the same path as a field left blank.
std::string TextOf(const engine::Ref<engine::InputField>& f) { return f ? f->text() : std::string(); }

}  // namespace

void AuthManager::Fields(engine::FieldTable<AuthManager>& t) {
  t.field("carData", &AuthManager::carData)
      .field("weaponData", &AuthManager::weaponData)
      .field("playerData", &AuthManager::playerData)
      .field("emailLoginField", &AuthManager::emailLoginField)
      .field("passwordLoginField", &AuthManager::passwordLoginField)
      .field("warningLoginText", &AuthManager::warningLoginText)
      .field("usernameRegisterField", &AuthManager::usernameRegisterField)
      .field("emailRegisterField", &AuthManager::emailRegisterField)
      .field("passwordRegisterField", &AuthManager::passwordRegisterField)
      .field("passwordRegisterVerifyField", &AuthManager::passwordRegisterVerifyField)
      .field("warningRegisterText", &AuthManager::warningRegisterText)
      .field("nickName", &AuthManager::nickName)
      .field("uniqID", &AuthManager::uniqID)
      .field("prefixInput", &AuthManager::prefixInput)
      .field("CentralCar", &AuthManager::CentralCar)
      .field("pickedWeaponsImage", &AuthManager::pickedWeaponsImage)
      .field("nullSprite", &AuthManager::nullSprite)
      .field("headImage", &AuthManager::headImage)
      .field("LogOutBtn", &AuthManager::LogOutBtn)
      .field("DeleteAccountBtn", &AuthManager::DeleteAccountBtn)
      .field("LoginBtn", &AuthManager::LoginBtn)
      .field("RegisterBtn", &AuthManager::RegisterBtn)
      .field("loginPanel", &AuthManager::loginPanel)
      .field("ChangeNicknamePanel", &AuthManager::ChangeNicknamePanel)
      .field("loadingPanel", &AuthManager::loadingPanel)
      .field("usernameChangeField", &AuthManager::usernameChangeField)
      .field("changeNicknamePanelBtn", &AuthManager::changeNicknamePanelBtn)
      .field("warningChangeNicknameText", &AuthManager::warningChangeNicknameText)
      .field("graffitiMainTexture", &AuthManager::graffitiMainTexture)
      .field("ProfileNotificationEffect", &AuthManager::ProfileNotificationEffect)
      .method("Prefix", &AuthManager::Prefix)
      .method("CopyToClipboard", &AuthManager::CopyToClipboard)
      .method("LoginButton", &AuthManager::LoginButton)
      .method("RegisterButton", &AuthManager::RegisterButton)
      .method("SendEmailVerification", &AuthManager::SendEmailVerification)
      .method("LogOut", &AuthManager::LogOut)
      .method("DeleteUserAccount", &AuthManager::DeleteUserAccount)
      .method("ChangeUsername", &AuthManager::ChangeUsername)
      .method("SaveNameButton", &AuthManager::SaveNameButton)
      .method("LoadNameButton", &AuthManager::LoadNameButton);
}

// ---- start-up ----------------------------------------------------------------------

std::string AuthManager::GuestName(int from, int to) {
  // The number is not compared with other guests' names; the result goes to the NickName setting
  // and is not entered in the "usernames" index.
  return "неАвторизирован" + std::to_string(client().rng().Range(from, to));
}

void AuthManager::SetNickNameSetting(const std::string& name) {
  client().prefs().SetString("NickName", name);
  client().prefs().Save();
}

void AuthManager::ResetAssets() {
  // A reference that is already set is kept; an empty one is looked up on the client. The look-up
  // can give null too, hence the second round of tests.
  if (!playerData) playerData = data::PlayerData::instance();
  if (!carData) carData = data::CarDataSO::instance();
  if (!weaponData) weaponData = data::WeaponDataSO::instance();
  if (playerData) playerData->ResetData();
  if (carData) carData->SetDefaultCarData();
  if (weaponData) weaponData->SetDefaultWeaponSettings();
}

void AuthManager::FindProgression() {
  for (auto& go : scene().objects()) {
    // An object waiting for destruction is passed over, so neither pointer is taken from one that
    // is about to go.
    if (!go || go->destroyPending()) continue;
    for (auto& c : go->components()) {
      // The null test keeps the first match. Either pointer may still be null after the walk,
      // which the later users of both check.
      if (!playerLevelManager) playerLevelManager = dynamic_cast<LevelList*>(c.get());
      if (!caseManager) caseManager = dynamic_cast<CaseGrids*>(c.get());
    }
  }
}

void AuthManager::Start() {
  FindProgression();
  ResetAssets();
  // The menu starts as a guest's; AutoLogin overwrites this name once it has a verified account.
  SetNickNameSetting(GuestName(100, 999));
  StartRoutine(CheckAndFixDependenciesAsync());
  Show(ProfileNotificationEffect, true);
}

engine::Routine AuthManager::CheckAndFixDependenciesAsync() {
  auto pending1 = backend::checkDependencies();
  auto check = co_await std::move(pending1);
  Show(loadingPanel, true);
  // A failed check has no result to read, so it counts as Unavailable and the chain stops below.
  dependencyStatus = check.succeeded() ? check.result() : backend::DepStatus::Unavailable;
  if (dependencyStatus != backend::DepStatus::Available) {
    engine::LogError("Could not resolve all backend dependencies: {0}", backend::DepStatusName(dependencyStatus));
    co_return;
  }
  InitializeBackend();
  co_await engine::NextFrame();
  StartRoutine(CheckForAutoLogin());
}

void AuthManager::InitializeBackend() {
  engine::LogMessage("Setting up the account service");
  backend::Session& session = backend::Session::current();
  auth = &session.auth();
  DBreference = session.database().root();
  // Created before AuthStateChanged runs below, because that call hands the user over to this
  // manager.
  data::CloudDataManager* cloud = engine::ClientInstanceOrCreate<data::CloudDataManager>("CloudDataManager");
  if (cloud) cloud->DBreference = DBreference;
  // Ends with this component, so a reload never calls into the old menu.
  stateChanged_ = auth->onStateChanged([this] { AuthStateChanged(); });
  // Called once by hand, so a user the service already holds is taken in without waiting for a
  // change. CheckForAutoLogin then finds it in the member user. With nobody signed in, this call
  // takes the loading panel down.
  AuthStateChanged();
}

void AuthManager::AuthStateChanged() {
  if (!auth) return;
  std::optional<backend::User> current = auth->currentUser();
  // True when both sides are empty or both hold the same uid. The comparison of has_value comes
  // first, so user->uid is read only when user holds a value.
  bool same = current.has_value() == user.has_value() && (!current || current->uid == user->uid);
  if (same) {
    if (current) user = current;  // the same account, as the service has it now
    Show(loadingPanel, false);
    return;
  }
  bool signedIn = current.has_value();
  // Logged before the next line overwrites user, which still holds the uid of the account that
  // left.
  if (!signedIn && user) engine::LogMessage("Signed out " + user->uid);
  user = current;
  if (auto* cloud = data::CloudDataManager::instance()) cloud->user = current;
  if (signedIn) {
    engine::LogMessage("Signed in " + user->uid);
    // Taking in a new account empties both forms, so typed passwords do not stay in the fields.
    ClearLogginText();
    ClearRegisterText();
  }
}

engine::Routine AuthManager::CheckForAutoLogin() {
  if (!user) {
    engine::LogMessage("nukllawdlll ");
    co_return;
  }
  // The kept user may be out of date, for instance on whether the e-mail has been verified since,
  // so it is refreshed before AutoLogin decides on it.
  auto pending2 = auth->reload();
  auto reloaded = co_await std::move(pending2);
  // Offline the chain goes on with what the service cached for the user.
  if (reloaded.failed()) engine::LogWarning("The kept user was not reloaded: {0}", reloaded.error().message);
  // Copies the reloaded account into user. If the service no longer has one, user becomes empty
  // and AutoLogin returns at once.
  AuthStateChanged();
  AutoLogin();
}

void AuthManager::AutoLogin() {
  if (!user) return;
  // An unverified account goes no further than a verification mail: no cloud data is loaded and
  // the signed-in panels stay hidden.
  if (!user->emailVerified) {
    StartRoutine(SendEmailVerificationAsync());
    return;
  }
  // Defaults go in first and the cloud data over them later, so an asset whose load fails is not
  // left with another account's values.
  ResetAssets();
  std::string name = DisplayName();
  if (uniqID) uniqID->SetText("ID: " + user->uid);
  if (nickName) nickName->SetText(name);
  SetNickNameSetting(name);
  Show(LogOutBtn, true);
  Show(DeleteAccountBtn, true);
  Show(changeNicknamePanelBtn, true);
  Show(RegisterBtn, false);
  Show(LoginBtn, false);
  Show(loginPanel, false);
  Show(ChangeNicknamePanel, true);
  Show(loadingPanel, false);
  ClearLogginText();
  ClearRegisterText();
  if (UIManager* ui = UIManager::instance()) ui->EnableNickNamePanel();
  // Comes after the plain name is shown, because it rebuilds the label with the prefix. The
  // NickName setting keeps the name without it.
  SetPrefix();
  Show(ProfileNotificationEffect, false);
  if (playerLevelManager) {
    // Handed over before InitializePlayerDataIfNotExists starts, since that routine later starts
    // GenerateLevelItems on this object.
    playerLevelManager->auth = auth;
    playerLevelManager->dbReference = DBreference;
  }
  StartRoutine(InitializePlayerDataIfNotExists());
  client().prefs().Save();
}

engine::Routine AuthManager::InitializePlayerDataIfNotExists() {
  // Asks the service itself rather than the member user, because the loads below are given the
  // service's current user.
  if (!auth || !auth->currentUser()) {
    engine::LogWarning("Пользователь не авторизован.");
    co_return;
  }
  // One flag serves three loads and is cleared before each, so a success with the player data
  // cannot hide a failure with the cars. It is shared, so a copy of the callback that outlives
  // this routine still writes to valid memory.
  auto ok = std::make_shared<bool>(false);
  auto cb = [ok](bool r) { *ok = r; };
  *ok = false;
  if (playerData) {
    // The loads are awaited one after another, and a failed one is logged without stopping the
    // rest. Everything started below can therefore count on all three having ended.
    auto pending3 = data::CloudSave::LoadDataCour(*playerData, DBreference, auth->currentUser(), cb);
    co_await std::move(pending3);
  }
  if (!*ok) engine::LogWarning("Данные игрока не загружены. Продолжаем работу с локальными данными.");
  *ok = false;
  if (carData) {
    auto pending4 = data::CloudSave::LoadDataCour(*carData, DBreference, auth->currentUser(), cb);
    co_await std::move(pending4);
  }
  if (!*ok) engine::LogWarning("Данные машин не загружены. Продолжаем работу с локальными данными.");
  *ok = false;
  if (weaponData) {
    auto pending5 = data::CloudSave::LoadDataCour(*weaponData, DBreference, auth->currentUser(), cb);
    co_await std::move(pending5);
  }
  if (!*ok) engine::LogWarning("Данные оружия не загружены. Продолжаем работу с локальными данными.");
  if (playerLevelManager) StartRoutine(playerLevelManager->GenerateLevelItems());
  else engine::LogWarning("AuthManager: this menu has no level list to build");
  if (caseManager) {
    // Started, not awaited: the case grids are built alongside the drawing steps that follow.
    StartRoutine(caseManager->LoadDataAndGenerateWeaponCases());
    StartRoutine(caseManager->LoadDataAndGenerateCarTuningCases());
  } else {
    engine::LogWarning("AuthManager: this menu has no loot-case grids to build");
  }
  // Needs the loaded car data; run earlier, it would draw the default car.
  SetCar();
  data::CloudDataManager* cloud = data::CloudDataManager::instance();
  // The cloud manager's user is preferred and the member user is the fallback; with neither, the
  // id is empty.
  std::string id = cloud && cloud->user ? cloud->user->uid : (user ? user->uid : "");
  StartRoutine(InitTexture(id));
  SetPlayerSettings();
}

std::string AuthManager::DisplayName() const {
  // Gives an empty text both when nobody is signed in and when the account has no name, so callers
  // need no test of their own.
  return user && user->displayName ? *user->displayName : std::string();
}

void AuthManager::SetPrefix() {
  std::string prefix = client().prefs().GetString("Prefix");
  // Filled without raising the field's change event, because Prefix is called directly on the next
  // line and would otherwise run twice if it is bound to that event.
  if (prefixInput) prefixInput->SetTextWithoutNotify(prefix);
  Prefix(prefix);
}

void AuthManager::Prefix(const std::string& prefix) {
  client().prefs().SetString("Prefix", prefix);
  client().prefs().Save();
  // The prefix is stored even for a guest; the label changes only for a signed-in user.
  if (!user || !auth || !auth->currentUser()) return;
  std::string name = DisplayName();
  // Prefix "AB" and name "Ann" give "[AB]Ann"; an empty prefix gives "Ann" without brackets.
  if (nickName) nickName->SetText(prefix.empty() ? name : "[" + prefix + "]" + name);
}

bool AuthManager::Checked(const char* what, int index, size_t size) {
  // Guards indices that come from loaded data and may not fit the lists at hand. With three
  // entries, 0 to 2 pass, while -1 and 3 are logged and the caller skips that image.
  if (index >= 0 && size_t(index) < size) return true;
  engine::LogWarning("AuthManager: {0} {1} is outside the {2} entries of the data; its image is skipped", what, index, size);
  return false;
}

void AuthManager::SetCar() {
  // A negative pick returns quietly, while one past the end of the list is logged by Checked.
  if (!carData || carData->pickedCar < 0) return;
  if (!Checked("the picked car", carData->pickedCar, carData->Cars.size())) return;
  data::CarSO* car = carData->Cars[size_t(carData->pickedCar)];
  if (!car) return;
  if (!CentralCar.empty() && CentralCar[0]) {
    CentralCar[0]->sprite = car->carSprite;
    CentralCar[0]->material = car->materialCar;
  }
  size_t slots = car->pickedTuningSpriteIndices.size();
  // Grown to one sprite per pick and never shrunk: with four picks and two sprites, two empty ones
  // are added. The loop below relies on this when it writes by slot.
  if (car->pickedTuningSprite.size() < slots) car->pickedTuningSprite.resize(slots);
  for (size_t i = 0; i < slots; ++i) {
    // A pick may exist for a slot the car does not have. The slot is then skipped and keeps the
    // sprite it had.
    if (!Checked("the tuning slot", int(i), car->tunings.size())) continue;
    int pick = car->pickedTuningSpriteIndices[i];
    if (!Checked("the picked tuning skin", pick, car->tunings[i].skins.size())) continue;
    car->pickedTuningSprite[i] = car->tunings[i].skins[size_t(pick)].skinSprite;
  }
  // Image 0 is the car body, so image p shows tuning slot p - 1. With four images, 1 to 3 show
  // slots 0 to 2.
  for (size_t p = 1; p < CentralCar.size(); ++p) {
    if (!Checked("the tuning image", int(p - 1), car->pickedTuningSprite.size())) continue;
    const engine::SpritePtr& s = car->pickedTuningSprite[p - 1];
    engine::LogMessage("pickedTuningSprite " + std::to_string(p) + " " + (s ? s->name : std::string()));
    // An empty sprite is assigned as well, so the image does not keep the tuning of a car shown
    // before.
    if (CentralCar[p]) CentralCar[p]->sprite = s;
  }
}

void AuthManager::SetPlayerSettings() {
  if (weaponData) {
    for (size_t i = 0; i < pickedWeaponsImage.size(); ++i) {
      // Image i stands for category i, and three separate lists must reach that far: the
      // categories, the picks and the picked sprites. Each is checked just before it is read.
      if (!Checked("the weapon category", int(i), weaponData->WeaponsCategory.size())) continue;
      if (!Checked("the category's pick", int(i), weaponData->WeaponPickedIndices.size())) continue;
      const auto& list = weaponData->WeaponsCategory[i].weapon;
      int pick = weaponData->WeaponPickedIndices[i];
      if (!Checked("the picked weapon", pick, list.size())) continue;
      data::WeaponSO* weapon = list[size_t(pick)];
      // Stays in place when the slot holds no weapon or the weapon is not owned. A failed check,
      // by contrast, leaves the image untouched.
      engine::SpritePtr shown = nullSprite;
      if (weapon && weapon->isPurchased) {
        if (!Checked("the picked weapon's sprite", int(i), weaponData->WeaponPicked.size())) continue;
        shown = weaponData->WeaponPicked[i];
      }
      if (pickedWeaponsImage[i]) pickedWeaponsImage[i]->sprite = shown;
    }
  }
  if (headImage && playerData) headImage->sprite = playerData->pickedHead;
}

engine::Routine AuthManager::InitTexture(std::string id) {
  engine::TexturePtr loaded;
  if (auto own = data::TextureLoader::GraffitiObjectName(id)) {
    auto pending6 = data::TextureLoader::LoadTextureFromCloud(*own);
    auto t = co_await std::move(pending6);
    // A task can succeed and still carry a null texture, so the test of loaded below decides about
    // the default picture, not the state of the task.
    if (t.succeeded()) loaded = t.result();
  }
  if (!loaded) {
    engine::LogWarning("Текстура graffities_" + id + ".png не найдена, загружаем дефолтную.");
    auto pending7 = data::TextureLoader::LoadTextureFromCloud("Default.png");
    auto t = co_await std::move(pending7);
    if (t.succeeded()) loaded = t.result();
    if (!loaded) {
      engine::LogError("Не удалось загрузить дефолтную текстуру.");
      co_return;
    }
  }
  // Filter and wrap modes are set on a copy, which leaves the loaded texture as it was delivered.
  engine::TexturePtr copy = loaded->Copy();
  copy->filterMode = engine::FilterMode::Point;
  copy->wrapMode = engine::TextureWrapMode::Repeat;
  engine::Rect rect{0, 0, float(loaded->width()), float(loaded->height())};
  if (!playerData) co_return;
  engine::TexturePtr shown = copy;
  int picked = playerData->pickedGraffitiIndex;
  // Index 0 means the picture just loaded; any other index names an entry of the profile's list.
  // If that entry is missing or has no picture, shown becomes null and the main image is left
  // alone.
  if (picked != 0) {
    if (Checked("the picked graffiti", picked, playerData->graffiti.size()) &&
        playerData->graffiti[size_t(picked)].GraffitiSprite)
      shown = playerData->graffiti[size_t(picked)].GraffitiSprite;
    else
      shown = nullptr;
  }
  if (graffitiMainTexture && shown) graffitiMainTexture->sprite = engine::Sprite::Create(shown, rect, {0.5f, 0.5f}, 100.0f);
  // Entry 0 receives the loaded picture whichever one is picked, so choosing index 0 later finds
  // it there.
  if (!playerData->graffiti.empty()) playerData->graffiti[0].GraffitiSprite = copy;
  else engine::LogWarning("AuthManager: the profile has no graffiti entry 0 for the own picture");
}

void AuthManager::CopyToClipboard() {
  if (user) client().app().clipboard = user->uid;
}

void AuthManager::ClearLogginText() {
  Empty(emailLoginField);
  Empty(passwordLoginField);
  if (warningLoginText) warningLoginText->SetText("");
}

void AuthManager::ClearRegisterText() {
  Empty(usernameRegisterField);
  Empty(emailRegisterField);
  Empty(passwordRegisterField);
  Empty(passwordRegisterVerifyField);
  if (warningRegisterText) warningRegisterText->SetText("");
}

// ---- messages --------------------------------------------------------------------------

void AuthManager::ShowLoginMessage(const std::string& text) {
  if (!warningLoginText) return;
  warningLoginText->SetText(text);
  warningLoginText->color = kMessageRed;
}

void AuthManager::ShowRegisterMessage(const std::string& text) {
  if (warningRegisterText) warningRegisterText->SetText(text);
}

void AuthManager::ShowRenameMessage(const std::string& text, const engine::Color& color) {
  if (!warningChangeNicknameText) return;
  warningChangeNicknameText->SetText(text);
  warningChangeNicknameText->color = color;
}

// ---- sign-in and registration -------------------------------------------------------------

void AuthManager::LoginButton() { StartRoutine(Login(TextOf(emailLoginField), TextOf(passwordLoginField))); }

// The texts are taken by value because the routine goes on after its caller has returned;
// references to the button's temporaries would dangle after the first await.
engine::Routine AuthManager::Login(std::string _email, std::string _password) {
  // The button may be pressed before InitializeBackend has set auth, so it is fetched here on
  // demand. The other account actions do the same.
  if (!auth) auth = &backend::Auth::instance();
  auto pending8 = auth->signIn(_email, std::move(_password));
  auto t = co_await std::move(pending8);
  if (t.failed()) {
    engine::LogWarning("Failed to register task with {0}", t.error().message);
    ShowLoginMessage(AccountMessages::SignIn(t.error().code).text());
    co_return;
  }
  // Taken straight from the answer, so the lines below do not depend on when the state event
  // arrives.
  user = t.result();
  engine::LogMessage("User signed in successfully: {0} ({1})", DisplayName(), user->email);
  if (!user->emailVerified) {
    StartRoutine(SendEmailVerificationAsync());
    co_return;
  }
  // Registration of an unverified account ends before its index entries are written, so the first
  // verified login makes them. Later logins write the same value again. Both writes are awaited
  // before the reload, which replaces this menu.
  auto pending9 = AddUsernameToDatabase(DisplayName());
  co_await std::move(pending9);
  auto pending10 = AddEmailToDatabase(_email);
  co_await std::move(pending10);
  // The new scene runs Start again, finds the signed-in user and fills the menu through AutoLogin.
  scene().LoadScene(scene().name());
}

void AuthManager::RegisterButton() {
  TryRegisterUser(TextOf(emailRegisterField), TextOf(passwordRegisterField), TextOf(usernameRegisterField));
}

void AuthManager::TryRegisterUser(const std::string& email, const std::string& password, const std::string& username) {
  // The steps are chained by callbacks: e-mail first, then name, then Register, and the first
  // refusal shows its message and ends the chain. The lambdas copy the texts because they run
  // after this function has returned.
  StartRoutine(CheckEmailAvailability(email, [this, email, password, username](bool free) {
    if (!free) {
      ShowRegisterMessage(AccountMessages::kEmailTaken.text());
      return;
    }
    StartRoutine(CheckUsernameAvailability(username, [this, email, password, username](bool nameFree) {
      if (!nameFree) {
        ShowRegisterMessage(AccountMessages::kNameTaken.text());
        return;
      }
      StartRoutine(Register(email, password, username));
    }));
  }));
}

std::optional<backend::DatabaseReference> AuthManager::IndexNode(const char* index, const std::string& key,
                                                                 const char* what) {
  // A text that cannot be a key is refused before a path is built from it. A good one such as
  // "Ann" gives the node usernames/Ann.
  if (auto problem = backend::KeyProblem(key)) {
    engine::LogError("AuthManager: the {0} cannot be an index key ({1})", what, *problem);
    return std::nullopt;
  }
  // Covers a call made before InitializeBackend has filled the reference.
  if (!DBreference.valid()) DBreference = backend::Session::current().database().root();
  return DBreference.child(index).child(key);
}

engine::Routine AuthManager::CheckEmailAvailability(std::string email, std::function<void(bool)> callback) {
  // AddEmailToDatabase builds its key with the same EmailKey; if the two differed, this check
  // would look at a node that is never written.
  auto check = CheckIndexFree("emails", backend::EmailKey(email), "e-mail address", "email", "Email", std::move(callback));
  co_await std::move(check);
}

engine::Routine AuthManager::CheckUsernameAvailability(std::string username, std::function<void(bool)> callback) {
  // The name itself is the key, so a name with characters that KeyProblem reports is refused as if
  // it were taken.
  auto check = CheckIndexFree("usernames", username, "name", "username", "Username", std::move(callback));
  co_await std::move(check);
}

// Calls the callback exactly once on each path. The three plain text pointers are still used after
// the await, so callers must pass literals or other lasting text; the key is copied.
engine::Routine AuthManager::CheckIndexFree(const char* index, std::string key, const char* what, const char* word,
                                            const char* Word, std::function<void(bool)> callback) {
  // A key that cannot be one counts as used: registration refuses rather than risk a duplicate.
  auto node = IndexNode(index, key, what);
  if (!node) {
    callback(false);
    co_return;
  }
  auto lookup = node->get();
  auto t = co_await std::move(lookup);
  // An unanswered lookup also counts as used, because a free name cannot be told from a taken one.
  if (t.failed()) {
    engine::LogError(std::string("Failed to check ") + word + ": " + t.error().message);
    callback(false);
  } else if (t.result().exists()) {
    engine::LogMessage(std::string(Word) + " already exists.");
    callback(false);
  } else {
    engine::LogMessage(std::string(Word) + " is available.");
    callback(true);
  }
}

engine::Routine AuthManager::Register(std::string _email, std::string _password, std::string _username) {
  if (_username.empty()) {
    ShowRegisterMessage(AccountMessages::kMissingUsername.text());
    co_return;
  }
  if (TextOf(passwordRegisterField) != TextOf(passwordRegisterVerifyField)) {
    ShowRegisterMessage(AccountMessages::kPasswordMismatch.text());
    co_return;
  }
  if (!auth) auth = &backend::Auth::instance();
  auto pending13 = auth->createUser(_email, std::move(_password));
  auto created = co_await std::move(pending13);
  if (created.failed()) {
    engine::LogWarning("Failed to register task with {0}", created.error().message);
    ShowRegisterMessage(AccountMessages::Register(created.error().code).text());
    co_return;
  }
  user = created.result();
  // Creating the account takes just an e-mail and a password, so the name follows as a request of
  // its own.
  auto pending14 = auth->setDisplayName(_username);
  auto named = co_await std::move(pending14);
  if (named.failed()) {
    engine::LogWarning("Failed to register task with {0}", named.error().message);
    ShowRegisterMessage(AccountMessages::kUsernameSetFailed.text());
    co_return;
  }
  // The user from createUser was copied before the name was set, so the service's newer one
  // replaces it. The uid test keeps out another account that may have become current during the
  // wait.
  if (auto now = auth->currentUser(); now && now->uid == user->uid) user = now;
  // An account still to be verified stops here with a mail. Its name and e-mail enter the index at
  // the first verified login instead.
  if (!user->emailVerified) {
    StartRoutine(SendEmailVerificationAsync());
    co_return;
  }
  auto pending15 = AddUsernameToDatabase(_username);
  co_await std::move(pending15);
  auto pending16 = AddEmailToDatabase(_email);
  co_await std::move(pending16);
  if (UIManager* ui = UIManager::instance()) ui->LoginScreen();
  if (warningRegisterText) warningRegisterText->SetText("");
  ClearRegisterText();
}

engine::Routine AuthManager::AddUsernameToDatabase(std::string username) {
  auto node = IndexNode("usernames", username, "name");
  if (!node) {
    engine::LogError("Error setting username: the name is not usable as a key");
    co_return;
  }
  // The value is a mere marker: the availability check asks whether the key exists, so writing it
  // a second time changes nothing.
  auto pending17 = node->set(true);
  auto t = co_await std::move(pending17);
  if (t.failed()) engine::LogError("Error setting username: " + t.error().message);
}

engine::Routine AuthManager::AddEmailToDatabase(std::string email) {
  auto node = IndexNode("emails", backend::EmailKey(email), "e-mail address");
  if (!node) {
    engine::LogError("Error setting email: the address is not usable as a key");
    co_return;
  }
  auto pending18 = node->set(true);
  auto t = co_await std::move(pending18);
  if (t.failed()) engine::LogError("Error setting email: " + t.error().message);
  else engine::LogMessage("Email successfully added to database.");
}

void AuthManager::SendEmailVerification() { StartRoutine(SendEmailVerificationAsync()); }

engine::Routine AuthManager::SendEmailVerificationAsync() {
  if (!user) co_return;
  if (!auth) auth = &backend::Auth::instance();
  // Copied before the wait, because user may be replaced or emptied by a state change before the
  // answer comes.
  std::string email = user->email;
  auto pending19 = auth->sendEmailVerification();
  auto t = co_await std::move(pending19);
  // An unverified account does not reach the part of AutoLogin that shows this button, so it gets
  // its way to log out here, whether or not the mail was sent.
  Show(LogOutBtn, true);
  bool sent = false;
  std::string error;
  if (t.failed()) {
    error = AccountMessages::Verification(t.error().code).text();
  } else {
    engine::LogMessage("Email has successfully sent");
    // The form is emptied only on success; after a failure the typed entries stay for another try.
    ClearRegisterText();
    sent = true;
  }
  if (UIManager* ui = UIManager::instance()) ui->ShowVerificationRespose(sent, email, error);
}

// ---- log-out, deletion -------------------------------------------------------------------------

void AuthManager::SignedOutLook() {
  SetNickNameSetting(GuestName(1000, 9999));
  // The stored head choice goes together with the account, so it is not carried over to the next
  // one.
  data::SafePrefs::DeleteKey("WardrobeHead");
  ResetAssets();
  Show(LogOutBtn, false);
  Show(DeleteAccountBtn, false);
  Show(changeNicknamePanelBtn, false);
  Show(RegisterBtn, true);
  Show(LoginBtn, true);
  Show(loginPanel, true);
  Show(ChangeNicknamePanel, false);
  // Comes last: the reload replaces this menu, and Start builds the guest view anew.
  scene().LoadScene(scene().name());
}

void AuthManager::LogOut() {
  if (!auth) auth = &backend::Auth::instance();
  if (!auth->currentUser()) return;
  // Must come before the reload in SignedOutLook; otherwise the new scene would find the user
  // still signed in and log in again.
  auth->signOut();
  SignedOutLook();
}

void AuthManager::DeleteUserAccount() {
  if (!auth) auth = &backend::Auth::instance();
  if (!auth->currentUser()) {
    engine::LogMessage("Нет активного пользователя.");
    return;
  }
  StartRoutine(DeleteRoutine());
}

engine::Routine AuthManager::DeleteRoutine() {
  auto pending20 = auth->deleteCurrentUser();
  auto t = co_await std::move(pending20);
  // A cancellation can show as the task's own state or as an error code, and both get the same
  // message. On either failure path the menu stays signed in.
  if (t.cancelled() || (t.failed() && t.error().code == backend::Cancelled)) {
    engine::LogError("Удаление аккаунта отменено.");
    co_return;
  }
  if (t.failed()) {
    engine::LogError("Ошибка при удалении аккаунта: " + t.error().message);
    co_return;
  }
  engine::LogMessage("Аккаунт успешно удален.");
  // Leaves the service without a current user, so the reloaded scene starts as a guest.
  auth->signOut();
  SignedOutLook();
}

// ---- rename and the name field ---------------------------------------------------------------------

void AuthManager::ChangeUsername() {
  if (!user) {
    engine::LogError("No user logged in");
    ShowRenameMessage(AccountMessages::kRenameNoUser.text(), kMessageRed);
    return;
  }
  std::string next = TextOf(usernameChangeField);
  if (next.empty()) {
    engine::LogError("Empty nickname");
    ShowRenameMessage(AccountMessages::kRenameEmpty.text(), kMessageYellow);
    return;
  }
  // The old name is read now, before UpdateUserProfile replaces it, because its index entry has to
  // be found later.
  StartRoutine(ChangeUsernameProcess(DisplayName(), next));
}

engine::Routine AuthManager::ChangeUsernameProcess(std::string oldUsername, std::string newUsername) {
  // The flag starts as false, so a bad key, a failed lookup or a name in use all end the rename
  // before anything is written.
  auto free = std::make_shared<bool>(false);
  auto pending21 = CheckUsernameAvailability(newUsername, [free](bool f) { *free = f; });
  co_await std::move(pending21);
  if (!*free) {
    engine::LogMessage("New username is already taken.");
    ShowRenameMessage(AccountMessages::kRenameTaken.text(), kMessageRed);
    co_return;
  }
  auto pending22 = CheckOldUsernameExists(oldUsername);
  co_await std::move(pending22);
  // The answer travels in a member, not in a return value, so the check must be awaited first.
  // Renaming "Ann" to "Bob" removes usernames/Ann, sets usernames/Bob and then changes the profile
  // name.
  if (CheckOldUsernameExistsResult) {
    auto pending23 = DeleteOldUsername(oldUsername);
    co_await std::move(pending23);
  }
  auto pending24 = AddNewUsernameToDatabase(newUsername);
  co_await std::move(pending24);
  auto pending25 = UpdateUserProfile(newUsername);
  co_await std::move(pending25);
  if (nickName) nickName->SetText(newUsername);
}

engine::Routine AuthManager::CheckOldUsernameExists(std::string oldUsername) {
  // Cleared first, so each early exit below reads as "no such entry" and nothing left from an
  // earlier rename is used.
  CheckOldUsernameExistsResult = false;
  auto node = IndexNode("usernames", oldUsername, "old name");
  if (!node) co_return;
  auto pending26 = node->get();
  auto t = co_await std::move(pending26);
  if (t.failed()) {
    engine::LogError("Error checking old username: " + t.error().message);
    co_return;
  }
  CheckOldUsernameExistsResult = t.result().exists();
}

engine::Routine AuthManager::DeleteOldUsername(std::string oldUsername) {
  // Without a preceding check that found the entry, nothing is removed.
  if (!CheckOldUsernameExistsResult) {
    engine::LogError("Old username does not exist.");
    co_return;
  }
  auto node = IndexNode("usernames", oldUsername, "old name");
  if (!node) co_return;
  auto pending27 = node->remove();
  auto t = co_await std::move(pending27);
  if (t.failed()) engine::LogError("Failed to delete old username: " + t.error().message);
}

engine::Routine AuthManager::AddNewUsernameToDatabase(std::string newUsername) {
  auto node = IndexNode("usernames", newUsername, "new name");
  if (!node) {
    engine::LogError("Failed to set new username: the name is not usable as a key");
    co_return;
  }
  auto pending28 = node->set(true);
  auto t = co_await std::move(pending28);
  if (t.failed()) engine::LogError("Failed to set new username: " + t.error().message);
}

engine::Routine AuthManager::UpdateUserProfile(std::string newUsername) {
  if (!auth) auth = &backend::Auth::instance();
  auto pending29 = auth->setDisplayName(newUsername);
  auto t = co_await std::move(pending29);
  if (t.failed()) engine::LogError("Failed to update user profile: " + t.error().message);
  Empty(usernameChangeField);
  if (warningChangeNicknameText) warningChangeNicknameText->color = kMessageGreen;
  auto now = auth->currentUser();
  // Refreshes the local copy, so DisplayName gives the new name from now on, provided the same
  // account is still current.
  if (now && user && now->uid == user->uid) user = now;
  // Takes the name the service holds instead of newUsername, so after a failed update the setting
  // keeps the name the account really has.
  SetNickNameSetting(now && now->displayName ? *now->displayName : std::string());
}

void AuthManager::SaveNameButton() {
  if (!user) return;
  StartRoutine(UpdateUsernameDatabase(TextOf(usernameRegisterField)));
}

void AuthManager::LoadNameButton() {
  if (!user) return;
  StartRoutine(LoadUsernameDataBase());
}

engine::Routine AuthManager::UpdateUsernameDatabase(std::string _username) {
  if (!user) co_return;
  // Writes users/<uid>/username, a node apart from the "usernames" index; no availability check is
  // made for it.
  auto pending30 = DBreference.child("users").child(user->uid).child("username").set(_username);
  auto t = co_await std::move(pending30);
  if (t.failed()) engine::LogWarning("AuthManager: the name was not saved: {0}", t.error().message);
}

engine::Routine AuthManager::LoadUsernameDataBase() {
  if (!user) co_return;
  auto pending31 = DBreference.child("users").child(user->uid).get();
  auto t = co_await std::move(pending31);
  if (t.failed()) co_return;
  backend::Snapshot name = t.result().child("username");
  // An account without a stored name empties the field, while a failed read returns earlier and
  // leaves it as it was.
  if (usernameRegisterField) usernameRegisterField->SetText(name.exists() ? name.text() : "");
}

}  // namespace frontend
