#pragma once
// The saves the customisation screens start. They run on the signed-in state
// holder when there is one, so a save started by a leave button lands though
// the screen's scene is gone in the same frame, and they take turns on the
// client in the order they started (two quick picks never land swapped).
#include <functional>
#include <optional>

#include "data/CloudSave.h"
#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"

namespace progression {

class CustomisationSave {
 public:
  CustomisationSave() = delete;
  // `start` makes the save routine when its turn comes (so it writes the asset as it is then).
  // `fallbackHost` runs it when no holder exists. The handle of the queued save.
  static engine::RoutineHandle Start(engine::Component& fallbackHost, std::function<engine::Routine()> start);
  // The holder's database root and signed-in user (none without a holder).
  static backend::DatabaseReference Root();
  static std::optional<backend::User> User();
  // Where such routines run: the holder, or the fallback.
  static engine::Component& Host(engine::Component& fallbackHost);
};

}  // namespace progression
