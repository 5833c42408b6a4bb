/*
 * Turns event calls written in content into listeners, using a registry of methods keyed by
 * "type.method". ReadCall checks a call's keys, method and argument against that registry while
 * content is read, then queues a closure on the load context. When that closure runs, it finds the
 * target object and component and hands the finished listener to the caller's bind. Methods must
 * therefore be registered before the content that names them is read.
 */
#include "platform/engine/ui/UiBindings.h"

#include <cmath>
#include <cstdint>

#include "platform/engine/Content.h"
#include "platform/engine/GameObject.h"

namespace engine {

UiBindings& UiBindings::Global() {
  static UiBindings b;
  return b;
}

void UiBindings::Add(std::string type, std::string method, Method m) { methods_[type + "." + method] = std::move(m); }

const UiBindings::Method* UiBindings::Find(std::string_view type, std::string_view method) const {
  auto it = methods_.find(std::string(type) + "." + std::string(method));
  return it == methods_.end() ? nullptr : &it->second;
}

static bool ReadArgument(const Json& j, UiBindings::Kind kind, UiBindings::Value& out) {
  using K = UiBindings::Kind;
  switch (kind) {
    case K::Bool:
      if (!j.is_boolean()) return false;
      out = j.get<bool>();
      return true;
    case K::Int:
      // The range is tested on the 64-bit value, so 3000000000 is refused instead of being
      // narrowed to a wrong int.
      if (!j.is_number_integer() || j.get<int64_t>() < INT32_MIN || j.get<int64_t>() > INT32_MAX) return false;
      out = int(j.get<int64_t>());
      return true;
    case K::Float:
      if (!j.is_number() || !std::isfinite(j.get<double>())) return false;
      out = float(j.get<double>());
      return true;
    case K::String:
      if (!j.is_string()) return false;
      out = j.get<std::string>();
      return true;
    case K::None: return false;
  }
  return false;
}

bool UiBindings::ReadCall(const Json& j, Kind eventArg, LoadContext& ctx, const std::string& f,
                          std::function<void(std::function<void(const Value&)>, std::string)> bind) {
  if (!j.is_object()) return ctx.Error(f, "expected a call {target, component, method}"), false;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.key() != "target" && it.key() != "component" && it.key() != "method" && it.key() != "argument")
      return ctx.Error(f + "." + it.key(), "unknown key"), false;
  auto text = [&](const char* key, std::string& out) {
    if (j.contains(key) && j[key].is_string() && !j[key].get<std::string>().empty()) {
      out = j[key].get<std::string>();
      return true;
    }
    ctx.Error(f + "." + key, "expected a text");
    return false;
  };
  std::string target, type, method;
  if (!text("target", target) || !text("component", type) || !text("method", method)) return false;
  const Method* m = Global().Find(type, method);
  if (!m) return ctx.Error(f + ".method", "no bindable method '" + type + "." + method + "'"), false;
  Value fixed;
  bool dynamic = false;
  if (j.contains("argument")) {
    if (m->arg == Kind::None || !ReadArgument(j["argument"], m->arg, fixed))
      return ctx.Error(f + ".argument", "does not fit '" + type + "." + method + "'"), false;
  } else if (m->arg != Kind::None) {
    // Kinds must match exactly: a float event cannot feed an int method unless the call gives its
    // own argument.
    if (m->arg != eventArg)
      return ctx.Error(f, "'" + type + "." + method + "' takes a value this event does not give; add an argument"),
             false;
    dynamic = true;
  }
  if (!ctx.deferred || !ctx.ids) return ctx.Error(f, "object references are not allowed here"), false;
  // The closure runs after this function has returned, so it takes the context, the texts and the
  // fixed value as copies. A missing object or component is therefore reported later, even though
  // ReadCall has returned true.
  LoadContext copy = ctx;
  auto call = m->call;
  ctx.deferred->push_back([copy, target, type, method, f, fixed, dynamic, call, bind] {
    GameObject* go = copy.ResolveId(target);
    if (!go) return copy.Error(f + ".target", "no object with id '" + target + "'");
    Component* comp = nullptr;
    // The first component of the named type wins when an object carries several.
    for (auto& c : go->components())
      if (c->registeredType() == type) {
        comp = c.get();
        break;
      }
    if (!comp) return copy.Error(f + ".component", "object '" + target + "' has no '" + type + "' component");
    Ref<Component> ref(comp);
    bind(
        [ref, call, fixed, dynamic](const Value& v) {
          // A listener whose target is gone does nothing.
          if (Component* c = ref.get()) call(*c, dynamic ? v : fixed);
        },
        type + "." + method);
  });
  return true;
}

}  // namespace engine
