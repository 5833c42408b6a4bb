/*
 * Switches the menu's account panels and words the verification message. One instance per client
 * holds a slot that instance() reads; Awake claims it and OnDestroy frees it. A panel that isn't
 * assigned is skipped, so a scene may carry only some of them.
 */
#include "frontend/UIManager.h"

#include "frontend/LanguageIndex.h"
#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"

namespace frontend {

void UIManager::Fields(engine::FieldTable<UIManager>& t) {
  t.field("loginUI", &UIManager::loginUI)
      .field("registerUI", &UIManager::registerUI)
      .field("emailVerificationPanel", &UIManager::emailVerificationPanel)
      .field("emailVerificationText", &UIManager::emailVerificationText)
      .field("NickNamePanel", &UIManager::NickNamePanel)
      .method("LoginScreen", &UIManager::LoginScreen)
      .method("RegisterScreen", &UIManager::RegisterScreen)
      .method("EnableNickNamePanel", &UIManager::EnableNickNamePanel);
}

UIManager* UIManager::instance() {
  engine::Client* c = engine::Client::currentOrNull();
  return c ? c->Instance<UIManager>().get() : nullptr;
}

// The first instance to wake keeps the slot, and a later one destroys itself.
void UIManager::Awake() {
  auto& slot = client().Instance<UIManager>();
  if (!slot) {
    slot = this;
    return;
  }
  if (slot.get() == this) return;
  engine::LogMessage("Instance already exists, destroying object!");
  scene().Destroy(this);
}

void UIManager::OnDestroy() {
  auto& slot = client().Instance<UIManager>();
  // Only the holder clears the slot; otherwise the end of a duplicate would make instance() return
  // null while the real one lives.
  if (slot.get() == this) slot = nullptr;
}

// Login and registration are switched as a pair, so one replaces the other.
void UIManager::LoginScreen() {
  if (loginUI) loginUI->SetActive(true);
  if (registerUI) registerUI->SetActive(false);
}

void UIManager::RegisterScreen() {
  if (loginUI) loginUI->SetActive(false);
  if (registerUI) registerUI->SetActive(true);
}

// The address is used only on success and the error text only on failure. The language is read at
// the time of the call, so a later switch doesn't translate a message already shown.
void UIManager::ShowVerificationRespose(bool isEmailSent, const std::string& emailID, const std::string& errorMessage) {
  if (emailVerificationPanel) emailVerificationPanel->SetActive(true);
  bool ru = RussianChosen();
  std::string text;
  if (isEmailSent)
    text = ru ? "Пожалуйста, подтвердите свой адрес электронной почты \n Письмо с подтверждением было отправлено на адрес " + emailID
              : "Please verify your email address \n Verification email has been sent to " + emailID;
  else
    text = ru ? "Не удалось отправить электронное письмо " + errorMessage : "Couldn`t sent email :" + errorMessage;
  if (emailVerificationText) emailVerificationText->SetText(text);
}

void UIManager::EnableNickNamePanel() {
  if (NickNamePanel) NickNamePanel->SetActive(true);
}

}  // namespace frontend
