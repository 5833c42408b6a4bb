/*
 * Ties each component class of this library to a string in the global registry, by which content
 * files refer to it.
 */
#include "frontend/RegisterTypes.h"

#include "frontend/AdsManager.h"
#include "frontend/AuthManager.h"
#include "frontend/ConsoleLogger.h"
#include "frontend/FPSCounter.h"
#include "frontend/MainMenuMessage.h"
#include "frontend/MainMenuSettings.h"
#include "frontend/MainThreadDispatcher.h"
#include "frontend/OpenScene.h"
#include "frontend/SimpleLocalization.h"
#include "frontend/TelegramChat.h"
#include "frontend/UIManager.h"
#include "frontend/UpdateChecker.h"
#include "platform/engine/Content.h"

namespace frontend {

// The string is the key, not the C++ name: a class can be renamed freely while its string stays,
// but changing a string breaks the content that uses it. A new component needs a line here too.
void RegisterTypes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<MainThreadDispatcher>("MainThreadDispatcher");
  r.Register<ConsoleLogger>("ConsoleLogger");
  r.Register<FPSCounter>("FPSCounter");
  r.Register<AdsManager>("AdsManager");
  r.Register<TelegramChat>("TelegramChat");
  r.Register<UpdateChecker>("UpdateChecker");
  // Implemented beside UpdateChecker, so it has no include of its own.
  r.Register<StartUpdateFlowAction>("StartUpdateFlowAction");
  r.Register<UIManager>("UIManager");
  r.Register<AuthManager>("AuthManager");
  r.Register<MainMenuMessage>("MainMenuMessage");
  r.Register<MainMenuSettings>("MainMenuSettings");
  r.Register<SimpleLocalization>("SimpleLocalization");
  r.Register<OpenScene>("OpenScene");
}

}  // namespace frontend
