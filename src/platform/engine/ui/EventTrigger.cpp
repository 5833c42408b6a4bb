/*
 * Reads authored pointer entries into a flat list of event and callback pairs, then runs the
 * matching ones on Dispatch. Loading reports bad entries and carries on, so one pass can show
 * several errors while the good entries still take effect.
 */
#include "platform/engine/ui/EventTrigger.h"

#include "platform/engine/ui/UiBindings.h"

namespace engine {

void EventTrigger::Fields(FieldTable<EventTrigger>& t) {
  t.custom("triggers", [](EventTrigger& et, const Json& j, LoadContext& ctx, const std::string& f) {
    // The comma operator reports the error and then returns false. The triggers already present
    // are kept in this case.
    if (!j.is_array()) return ctx.Error(f, "expected a list of entries"), false;
    static const std::pair<const char*, EventType> kIds[] = {{"PointerDown", EventType::PointerDown},
                                                             {"PointerUp", EventType::PointerUp},
                                                             {"PointerClick", EventType::PointerClick},
                                                             {"PointerEnter", EventType::PointerEnter},
                                                             {"PointerExit", EventType::PointerExit}};
    // From here on, authored entries replace earlier ones, including those added by code.
    et.triggers.clear();
    EventTrigger* self = &et;
    bool ok = true;
    for (size_t i = 0; i < j.size(); ++i) {
      std::string fi = f + "[" + std::to_string(i) + "]";
      const Json& e = j[i];
      const EventType* id = nullptr;
      // The type checks come before get, which throws on a value that is not a string.
      if (e.is_object() && e.contains("eventID") && e["eventID"].is_string())
        for (auto& [n, v] : kIds)
          if (e["eventID"].get<std::string>() == n) id = &v;
      if (!id) {
        ctx.Error(fi + ".eventID", "expected PointerDown, PointerUp, PointerClick, PointerEnter or PointerExit");
        ok = false;
        continue;
      }
      if (!e.contains("calls") || !e["calls"].is_array()) {
        ctx.Error(fi + ".calls", "expected a list of calls");
        ok = false;
        continue;
      }
      EventType type = *id;
      // &= does not short-circuit, so the remaining calls are read even after one fails.
      for (size_t k = 0; k < e["calls"].size(); ++k)
        ok &= UiBindings::ReadCall(e["calls"][k], UiBindings::Kind::None, ctx, fi + ".calls[" + std::to_string(k) + "]",
                                   [self, type](std::function<void(const UiBindings::Value&)> call, std::string) {
                                     // Each call becomes its own entry: a PointerDown with two
                                     // calls adds two triggers. Pointer events carry no argument,
                                     // so the call receives a default Value.
                                     self->triggers.push_back({type, [call] { call(UiBindings::Value{}); }});
                                   });
    }
    return ok;
  });
}

void EventTrigger::Dispatch(EventType type) {
  auto copy = triggers;  // a callback may clear the list
  for (auto& e : copy)
    if (e.eventID == type && e.callback) e.callback();
}

}  // namespace engine
