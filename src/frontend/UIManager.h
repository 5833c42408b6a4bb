#pragma once
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ui.h"

namespace frontend {

// The menu's account screens: login or registration, the verification-mail
// panel with its message, the nickname panel of the signed-in look.
class UIManager : public engine::Component {
 public:
  engine::Ref<engine::GameObject> loginUI, registerUI;
  engine::Ref<engine::GameObject> emailVerificationPanel;
  engine::Ref<engine::Text> emailVerificationText;
  engine::Ref<engine::GameObject> NickNamePanel;

  // The menu's instance of the current phone, or null.
  static UIManager* instance();

  void Awake() override;
  void OnDestroy() override;
  void LoginScreen();
  void RegisterScreen();
  void ShowVerificationRespose(bool isEmailSent, const std::string& emailID, const std::string& errorMessage);
  void EnableNickNamePanel();

  static void Fields(engine::FieldTable<UIManager>& t);
};

}  // namespace frontend
