/*
 * Queues customisation saves on the signed-in holder, or on the calling component when there is
 * none. A ticket fixes each save's place, and the save routine is built only once that ticket is
 * ready.
 */
#include "progression/CustomisationSave.h"

#include "data/CloudDataManager.h"

namespace progression {

namespace {

engine::Routine InTurn(data::CloudTurn::Ticket turn, std::function<engine::Routine()> start) {
  co_await engine::Until([&turn] { return turn.ready(); });
  // Named first: temporaries inside a co_await's operands are not safe with every compiler.
  engine::Routine save = start();
  co_await std::move(save);
}

}  // namespace

backend::DatabaseReference CustomisationSave::Root() {
  auto* h = data::CloudDataManager::instance();
  return h ? h->DBreference : backend::DatabaseReference{};
}

std::optional<backend::User> CustomisationSave::User() {
  auto* h = data::CloudDataManager::instance();
  return h ? h->user : std::nullopt;
}

engine::Component& CustomisationSave::Host(engine::Component& fallbackHost) {
  if (auto* holder = data::CloudDataManager::instance()) return *holder;
  return fallbackHost;
}

engine::RoutineHandle CustomisationSave::Start(engine::Component& fallbackHost, std::function<engine::Routine()> start) {
  // The ticket is taken during this call, not inside the coroutine, so the order of calls sets the
  // order of saves.
  return Host(fallbackHost).StartRoutine(InTurn(data::CloudTurn::Take(), std::move(start)));
}

}  // namespace progression
