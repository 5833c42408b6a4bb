#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/CarDataSO.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "frontend/MenuProgression.h"
#include "platform/backend/Auth.h"
#include "platform/backend/Database.h"
#include "platform/backend/Session.h"
#include "platform/backend/User.h"
#include "platform/engine/Component.h"
#include "platform/engine/Event.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/Ui.h"

namespace frontend {

// The menu's account component: at each menu start it resets the inventory,
// names the guest, signs the kept user in again and, for a verified address,
// loads the profile, cars and weapons and fills the profile screen; it also
// carries sign-in, registration, the verification mail, log-out, deletion and
// rename. Everything it starts ends with the menu scene.
class AuthManager : public engine::Component {
 public:
  backend::DepStatus dependencyStatus = backend::DepStatus::Unavailable;
  backend::Auth* auth = nullptr;
  std::optional<backend::User> user;
  backend::DatabaseReference DBreference;
  data::CarDataSO* carData = nullptr;
  data::WeaponDataSO* weaponData = nullptr;
  data::PlayerData* playerData = nullptr;
  engine::Ref<engine::InputField> emailLoginField, passwordLoginField;
  engine::Ref<engine::Text> warningLoginText;
  engine::Ref<engine::InputField> usernameRegisterField, emailRegisterField, passwordRegisterField,
      passwordRegisterVerifyField;
  engine::Ref<engine::Text> warningRegisterText;
  engine::Ref<engine::Text> nickName, uniqID;
  engine::Ref<engine::InputField> prefixInput;
  std::vector<engine::Ref<engine::Image>> CentralCar;
  std::vector<engine::Ref<engine::Image>> pickedWeaponsImage;
  engine::SpritePtr nullSprite;
  engine::Ref<engine::Image> headImage;
  engine::Ref<engine::GameObject> LogOutBtn, DeleteAccountBtn, LoginBtn, RegisterBtn;
  engine::Ref<engine::GameObject> loginPanel, ChangeNicknamePanel, loadingPanel;
  engine::Ref<engine::InputField> usernameChangeField;
  engine::Ref<engine::GameObject> changeNicknamePanelBtn;
  engine::Ref<engine::Text> warningChangeNicknameText;
  engine::Ref<engine::Image> graffitiMainTexture;
  // Found in the scene at start (the progression screens implement them); none: not started.
  LevelList* playerLevelManager = nullptr;
  CaseGrids* caseManager = nullptr;
  engine::Ref<engine::GameObject> ProfileNotificationEffect;
  bool CheckOldUsernameExistsResult = false;

  static void Fields(engine::FieldTable<AuthManager>& t);

  // ---- start-up and profile
  void Start() override;
  engine::Routine CheckAndFixDependenciesAsync();
  void InitializeBackend();
  void AuthStateChanged();
  engine::Routine CheckForAutoLogin();
  void AutoLogin();
  engine::Routine InitializePlayerDataIfNotExists();
  void SetPrefix();
  void Prefix(const std::string& prefix);
  void SetCar();
  void SetPlayerSettings();
  engine::Routine InitTexture(std::string id);
  void CopyToClipboard();
  void ClearLogginText();
  void ClearRegisterText();

  // ---- sign-in, registration and account changes
  void LoginButton();
  engine::Routine Login(std::string _email, std::string _password);
  void RegisterButton();
  void TryRegisterUser(const std::string& email, const std::string& password, const std::string& username);
  engine::Routine CheckEmailAvailability(std::string email, std::function<void(bool)> callback);
  engine::Routine CheckUsernameAvailability(std::string username, std::function<void(bool)> callback);
  engine::Routine Register(std::string _email, std::string _password, std::string _username);
  engine::Routine AddUsernameToDatabase(std::string username);
  engine::Routine AddEmailToDatabase(std::string email);
  void SendEmailVerification();
  engine::Routine SendEmailVerificationAsync();
  void LogOut();
  void DeleteUserAccount();
  void ChangeUsername();
  engine::Routine ChangeUsernameProcess(std::string oldUsername, std::string newUsername);
  engine::Routine CheckOldUsernameExists(std::string oldUsername);
  engine::Routine DeleteOldUsername(std::string oldUsername);
  engine::Routine AddNewUsernameToDatabase(std::string newUsername);
  engine::Routine UpdateUserProfile(std::string newUsername);
  void SaveNameButton();
  void LoadNameButton();
  engine::Routine UpdateUsernameDatabase(std::string _username);
  engine::Routine LoadUsernameDataBase();

  // "неАвторизирован" and a number in [from, to).
  std::string GuestName(int from, int to);

 private:
  void ResetAssets();
  void SetNickNameSetting(const std::string& name);
  std::string DisplayName() const;
  // The index node of a name or an address, or nothing (logged) when the key cannot be one.
  std::optional<backend::DatabaseReference> IndexNode(const char* index, const std::string& key, const char* what);
  // The lookup both availability checks share: free when the node is absent.
  engine::Routine CheckIndexFree(const char* index, std::string key, const char* what, const char* word, const char* Word,
                                 std::function<void(bool)> callback);
  void ShowLoginMessage(const std::string& text);
  void ShowRegisterMessage(const std::string& text);
  void ShowRenameMessage(const std::string& text, const engine::Color& color);
  engine::Routine DeleteRoutine();
  // Log-out's steps after the sign-out request; the deletion runs them too.
  void SignedOutLook();
  void FindProgression();
  bool Checked(const char* what, int index, size_t size);

  engine::Subscription stateChanged_;
};

}  // namespace frontend
