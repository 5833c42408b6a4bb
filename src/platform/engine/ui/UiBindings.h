#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/UiEvent.h"

namespace engine {

// Methods that authored widget events may call, by component type and name.
// A game type lists the ones its scenes bind in its field table:
//   t.method("SliderCamera", &ButtonSettings::SliderCamera);   // in ButtonSettings::Fields
// In content an event field is a list of calls:
//   "onValueChanged": [{"target": "panel", "component": "ButtonSettings", "method": "SliderCamera"}]
// "target" is an object id of the same file ("id" or "id/child/path"); the call takes
// the event's own value when the method takes one of that type, or a fixed
// "argument" (true/false, a whole number, a number or a text) when one is given.
class UiBindings {
 public:
  using Value = std::variant<std::monostate, bool, int, float, std::string>;
  enum class Kind { None, Bool, Int, Float, String };
  struct Method {
    Kind arg = Kind::None;
    std::function<void(Component&, const Value&)> call;  // ignores a component of another type
  };
  static UiBindings& Global();

  template <class T, class R>
  void Register(std::string type, std::string method, R (T::*fn)()) {
    Add(std::move(type), std::move(method), {Kind::None, [fn](Component& c, const Value&) {
                                               if (auto* t = dynamic_cast<T*>(&c)) (t->*fn)();
                                             }});
  }
  template <class T, class R, class A>
  void Register(std::string type, std::string method, R (T::*fn)(A)) {
    using D = std::decay_t<A>;
    static_assert(std::is_same_v<D, bool> || std::is_same_v<D, int> || std::is_same_v<D, float> ||
                      std::is_same_v<D, std::string>,
                  "an authored call takes nothing, a bool, an int, a float or a text");
    Add(std::move(type), std::move(method), {KindOf<D>(), [fn](Component& c, const Value& v) {
                                               auto* t = dynamic_cast<T*>(&c);
                                               const D* a = std::get_if<D>(&v);
                                               if (t && a) (t->*fn)(*a);
                                             }});
  }
  const Method* Find(std::string_view type, std::string_view method) const;

  template <class D>
  static constexpr Kind KindOf() {
    if constexpr (std::is_same_v<D, bool>) return Kind::Bool;
    else if constexpr (std::is_same_v<D, int>) return Kind::Int;
    else if constexpr (std::is_same_v<D, float>) return Kind::Float;
    else if constexpr (std::is_same_v<D, std::string>) return Kind::String;
    else return Kind::None;
  }

  // One authored call, checked and resolved: `fn` runs it with the event's value (or
  // none). Errors go to the context; false when the call cannot be made.
  static bool ReadCall(const Json& j, Kind eventArg, LoadContext& ctx, const std::string& field,
                       std::function<void(std::function<void(const Value&)>, std::string label)> bind);

 private:
  void Add(std::string type, std::string method, Method m);
  std::map<std::string, Method, std::less<>> methods_;
};

template <class T>
struct UiMethodBinder {
  template <class F>
  static void Register(const std::string& type, const std::string& method, F fn) {
    UiBindings::Global().Register<T>(type, method, fn);
  }
};

// An event field read from content: its authored listeners are replaced by the calls listed.
template <class... Args>
struct FieldCodec<UiEvent<Args...>> {
  static bool Read(const Json& j, UiEvent<Args...>& out, LoadContext& ctx, const std::string& f) {
    static_assert(sizeof...(Args) <= 1, "authored events carry at most one value");
    constexpr UiBindings::Kind kind = [] {
      if constexpr (sizeof...(Args) == 0) return UiBindings::Kind::None;
      else return UiBindings::KindOf<std::decay_t<Args>...>();
    }();
    if (!j.is_array()) return ctx.Error(f, "expected a list of calls"), false;
    out.ClearPersistentListeners();
    UiEvent<Args...>* slot = &out;
    bool ok = true;
    for (size_t i = 0; i < j.size(); ++i)
      ok &= UiBindings::ReadCall(j[i], kind, ctx, f + "[" + std::to_string(i) + "]",
                                 [slot](std::function<void(const UiBindings::Value&)> call, std::string label) {
                                   slot->AddPersistentListener(
                                       [call](Args... a) {
                                         if constexpr (sizeof...(Args) == 0) call(UiBindings::Value{});
                                         else call(UiBindings::Value{std::decay_t<Args>(a)...});
                                       },
                                       std::move(label));
                                 });
    return ok;
  }
};

}  // namespace engine
