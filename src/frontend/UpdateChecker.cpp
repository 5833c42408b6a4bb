/*
 * Holds the player at an update gate until a check opens it. Start shows the update button, hides
 * play and runs the check: no internet or no immediate update opens play, while an available
 * update or a failed query keeps it hidden. The update button repeats the check with fresh
 * information before starting the flow. _appUpdateInfo carries the answer from the query to the
 * flow. StartUpdateFlowAction is a separate, simpler button that queries and updates in one
 * routine.
 */
#include "frontend/UpdateChecker.h"

#include "platform/engine/Log.h"
#include "platform/services/ClientServices.h"
#include "platform/web/WebRequest.h"

namespace frontend {

namespace {
const char* YesNo(bool b) { return b ? "True" : "False"; }
}  // namespace

void UpdateChecker::Fields(engine::FieldTable<UpdateChecker>& t) {
  t.field("statusText", &UpdateChecker::statusText)
      .field("updateButton", &UpdateChecker::updateButton)
      .field("playButton", &UpdateChecker::playButton)
      .method("StartUpdate", &UpdateChecker::StartUpdate);
}

void UpdateChecker::Start() {
  _appUpdateManager = services::Find<services::UpdateService>("UpdateService");
  // An authored address wins over the service's. If both are empty, the probe reports offline and
  // the game opens.
  if (probeUrl.empty()) probeUrl = services::ConnectivityProbeUrl();
  // The gate is closed before the check begins, so play can't be pressed while the answer is
  // pending.
  ShowUpdateButton(true);
  if (auto* play = playButton.get()) play->SetActive(false);
  StartRoutine(CheckForUpdateRoutine());
}

void UpdateChecker::ShowUpdateButton(bool on) {
  if (auto* b = updateButton.get()) b->gameObject().SetActive(on);
}

// Without a status widget the text isn't logged either.
void UpdateChecker::SetStatus(const std::string& text) {
  engine::Text* t = statusText.get();
  if (!t) return;
  t->SetText("Status: " + text);
  engine::LogMessage(" [SetStatus] {0}", text);
}

// Any successful answer to the probe counts as online; its content isn't looked at. The result
// goes out through a reference, which stays valid because the awaiting caller keeps the variable
// in its suspended frame.
engine::Routine UpdateChecker::IsInternetAvailable(bool& online) {
  online = false;
  if (probeUrl.empty()) {
    engine::LogWarning("⚠ [IsInternetAvailable] Интернет не доступен.");
    co_return;
  }
  auto req = web::WebRequest::Get(probeUrl);
  req->timeout = probeTimeout;
  req->maxResponseBytes = 64 * 1024;
  req->SendWebRequest();
  co_await *req;
  online = req->result() == web::Result::Success;
  if (!online) engine::LogWarning("⚠ [IsInternetAvailable] Интернет не доступен.");
}

// When offline it has already opened play by the time it returns, so a caller that finds online
// false has nothing left to do but stop.
engine::Routine UpdateChecker::ProbeOrOpen(bool& online) {
  engine::LogMessage(" [CheckForUpdate] Проверяем наличие интернета...");
  co_await IsInternetAvailable(online);
  if (online) co_return;
  engine::LogWarning("⚠ [CheckForUpdate] Нет интернета. Разрешаем играть офлайн.");
  AllowOfflinePlay();
}

engine::Routine UpdateChecker::CheckForUpdateRoutine() {
  bool online = false;
  co_await ProbeOrOpen(online);
  if (!online) co_return;
  // With no service the gate also stays closed, as after a failed query.
  if (!_appUpdateManager) {
    engine::LogError(" [CheckForUpdate] Ошибка получения информации об обновлении: {0}", "no update service");
    co_return;
  }
  auto t = co_await _appUpdateManager->GetAppUpdateInfo();
  if (t.failed()) {
    // The gate stays closed: only the update button leads on.
    engine::LogError(" [CheckForUpdate] Ошибка получения информации об обновлении: {0}", t.error().code);
    co_return;
  }
  // Stored before the availability test, so CheckBeforeUpdate can read the answer whichever way
  // this routine ends.
  _appUpdateInfo = t.result();
  engine::LogMessage(" [CheckForUpdate] Доступность обновления: {0}", _appUpdateInfo->updateAvailability);
  engine::LogMessage(" [CheckForUpdate] Немедленное обновление разрешено: {0}", YesNo(_appUpdateInfo->immediateAllowed));
  if (_appUpdateInfo->IsImmediateUpdateAvailable()) {
    SetStatus("Обновление доступно!");
    ShowUpdateButton(true);
    co_return;
  }
  // Despite the name, this is also the way into the game for an online player with no immediate
  // update waiting.
  AllowOfflinePlay();
}

void UpdateChecker::StartUpdate() {
  engine::LogMessage(" [StartUpdate] Игрок нажал кнопку обновления.");
  StartRoutine(CheckBeforeUpdate());
}

// Probes, then runs the full check again, which probes a second time. What that check leaves in
// _appUpdateInfo decides the rest: nothing means it got no answer, an immediate update starts the
// flow, and anything else opens play.
engine::Routine UpdateChecker::CheckBeforeUpdate() {
  bool online = false;
  co_await ProbeOrOpen(online);
  if (!online) co_return;
  engine::LogMessage(" [CheckBeforeUpdate] Обновляем информацию об обновлении перед запуском...");
  // A failed refresh must not start the flow on the answer of an earlier query.
  _appUpdateInfo.reset();
  co_await CheckForUpdateRoutine();
  if (!_appUpdateInfo) {
    engine::LogError(" [StartUpdate] Ошибка: информация об обновлении отсутствует!");
    SetStatus("Ошибка: обновление не найдено.");
    co_return;
  }
  if (_appUpdateInfo->IsImmediateUpdateAvailable()) {
    engine::LogMessage(" [StartUpdate] Начинаем процесс обновления...");
    // Started as a routine of its own, so this one ends without waiting for the flow.
    StartRoutine(StartUpdateRoutine());
    co_return;
  }
  engine::LogWarning("⚠ [StartUpdate] Обновление больше недоступно.");
  SetStatus("Обновление недоступно.");
  AllowOfflinePlay();
}

// Relies on the information CheckBeforeUpdate has just refreshed and does nothing without it.
engine::Routine UpdateChecker::StartUpdateRoutine() {
  if (!_appUpdateManager || !_appUpdateInfo) co_return;
  auto t = co_await _appUpdateManager->StartImmediateUpdate(*_appUpdateInfo);
  if (t.failed()) {
    engine::LogError(" [StartUpdate] Ошибка обновления: {0}", t.error().code);
    SetStatus("Ошибка обновления!");
    co_return;
  }
  const services::UpdateFlowResult& r = t.result();
  engine::LogMessage(" [StartUpdate] Статус обновления после запуска: {0}", r.status);
  // A task that succeeded can still carry a failed flow: 6 is reported as an error with its code,
  // 7 as cancelled by the player. Other statuses are only logged. None of these branches opens
  // play.
  if (r.status == 6) {
    engine::LogError(" [StartUpdate] Ошибка обновления: {0}", r.errorCode);
    SetStatus("Ошибка обновления!");
  } else if (r.status == 7) {
    engine::LogWarning("⚠ [StartUpdate] Обновление отменено пользователем.");
    SetStatus("Обновление отменено.");
    ShowUpdateButton(true);
  }
}

// Opens the gate: the update button gives way to play. Calling it twice is harmless, which matters
// because CheckBeforeUpdate can reach it after the inner check already has.
void UpdateChecker::AllowOfflinePlay() {
  engine::LogMessage(" [AllowOfflinePlay] Нет обновления или нет интернета. Разрешаем играть.");
  ShowUpdateButton(false);
  if (auto* play = playButton.get()) play->SetActive(true);
  SetStatus("Игра доступна офлайн.");
}

void StartUpdateFlowAction::Fields(engine::FieldTable<StartUpdateFlowAction>& t) {
  t.field("statusText", &StartUpdateFlowAction::statusText)
      .field("startUpdateFlowButton", &StartUpdateFlowAction::startUpdateFlowButton);
}

// The check runs only on a press, not at start. The listener is added in code, so this class
// publishes no method in Fields.
void StartUpdateFlowAction::Start() {
  _appUpdateManager = services::Find<services::UpdateService>("UpdateService");
  if (auto* b = startUpdateFlowButton.get()) b->onClick.AddListener(*this, [this] { StartUpdateCheck(); });
  engine::LogMessage("Кнопка обновления инициализирована.");
}

void StartUpdateFlowAction::StartUpdateCheck() {
  engine::LogMessage("Проверяем доступность обновления...");
  StartRoutine(CheckForUpdate());
}

// One press does it all: query, test, flow. It doesn't probe the connection, so being offline
// shows up as whatever failure the query reports. The information stays in a local variable, so
// nothing carries over from one press to the next.
engine::Routine StartUpdateFlowAction::CheckForUpdate() {
  auto setText = [this](const char* text) {
    // The widget is looked up at each call, because it may vanish while the routine waits.
    if (auto* t = statusText.get()) t->SetText(text);
  };
  if (!_appUpdateManager) {
    engine::LogError("Ошибка получения информации об обновлении.");
    setText("Ошибка проверки обновления.");
    co_return;
  }
  auto t = co_await _appUpdateManager->GetAppUpdateInfo();
  if (t.failed()) {
    engine::LogError("Ошибка получения информации об обновлении.");
    setText("Ошибка проверки обновления.");
    co_return;
  }
  services::AppUpdateInfo info = t.result();
  engine::LogMessage("Доступность обновления: {0}", info.updateAvailability);
  if (!info.IsImmediateUpdateAvailable()) {
    engine::LogMessage("Обновлений нет.");
    setText("Обновлений нет.");
    co_return;
  }
  engine::LogMessage("Обновление доступно! Запускаем процесс...");
  auto flow = co_await _appUpdateManager->StartImmediateUpdate(info);
  // failed() is tested first, so result() is read only from a task that has one; the log line
  // picks its code by the same rule. Any other outcome leaves the status text unchanged.
  if (flow.failed() || flow.result().status == 6) {
    engine::LogError("Ошибка обновления: {0}", flow.failed() ? flow.error().code : flow.result().errorCode);
    setText("Ошибка обновления!");
  }
}

}  // namespace frontend
