#pragma once
#include <functional>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"

namespace engine {

// Pointer press and release entries a button may carry; invoked by the event system.
class EventTrigger : public Component {
 public:
  enum class EventType { PointerDown, PointerUp, PointerClick, PointerEnter, PointerExit };
  struct Entry {
    EventType eventID;
    std::function<void()> callback;
  };
  std::vector<Entry> triggers;
  void Dispatch(EventType type);
  // Authored: [{"eventID": "PointerDown", "calls": [call, ...]}], calls as for widget events.
  static void Fields(FieldTable<EventTrigger>& t);
};

}  // namespace engine
