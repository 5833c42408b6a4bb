#include "progression/CustomisationSave.h"

#include "data/CloudDataManager.h"

namespace progression {

namespace {

engine::Routine InTurn(data::CloudTurn::Ticket turn, std::function<engine::Routine()> start) {
  co_await engine::Until([&turn] { return turn.ready(); });
  co_await start();
}

}  // namespace

engine::Component& CustomisationSave::Host(engine::Component& fallbackHost) {
  if (auto* holder = data::CloudDataManager::instance()) return *holder;
  return fallbackHost;
}

engine::RoutineHandle CustomisationSave::Start(engine::Component& fallbackHost, std::function<engine::Routine()> start) {
  return Host(fallbackHost).StartRoutine(InTurn(data::CloudTurn::Take(), std::move(start)));
}

}  // namespace progression
