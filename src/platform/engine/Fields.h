#pragma once
// Authored fields. A component, data asset or row lists its fields once:
//
//   static void Fields(engine::FieldTable<Door>& t) {
//     t.field("openAngle", &Door::openAngle).field("target", &Door::target);
//   }
//
// and one loader fills them from JSON, reporting a missing or mistyped field by
// file and name. Object references are ids within the same file.
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/AudioClip.h"
#include "platform/engine/Color.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Json.h"
#include "platform/engine/Material.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/Sprite.h"

namespace engine {

class Content;
class Client;
class Scene;
class DataAsset;

struct ContentError {
  std::string file;
  std::string field;
  std::string message;
  std::string ToString() const;
};

// A template named by a field; checked against the content when loaded.
struct TemplateRef {
  std::string name;
  bool empty() const { return name.empty(); }
  bool operator==(const TemplateRef&) const = default;
};

struct LoadContext {
  const Content* content = nullptr;
  Client* client = nullptr;
  Scene* scene = nullptr;
  std::string file;
  std::string where;  // object path inside the file, for messages
  std::unordered_map<std::string, GameObject*>* ids = nullptr;
  std::vector<std::function<void()>>* deferred = nullptr;
  std::vector<ContentError>* errors = nullptr;
  // Finds a data asset of the given type by name (the client's store).
  std::function<DataAsset*(std::string_view name, std::type_index type)> findAsset;
  // The client's shared material of that name.
  std::function<MaterialPtr(std::string_view name)> findMaterial;

  void Error(std::string_view field, std::string message) const;
  std::string Qualified(std::string_view field) const;
  GameObject* ResolveId(std::string_view idPath) const;
};

template <class T, class Enable = void>
struct FieldCodec;

// Forgets references queued since `mark` (by a value that failed to read and is thrown away).
inline void DropDeferredSince(LoadContext& ctx, size_t mark) {
  if (ctx.deferred && ctx.deferred->size() > mark)
    ctx.deferred->erase(ctx.deferred->begin() + long(mark), ctx.deferred->end());
}

template <class C>
class FieldTable;

template <class T>
concept HasFields = requires(FieldTable<T>& t) { T::Fields(t); };

// A field marked Saved is also written by the cloud save, in table order;
// FieldSaver<M> (data/SaveTable.h) says how, so code that only reads content
// never needs it.
struct SavedTag {};
inline constexpr SavedTag Saved{};
template <class M>
struct FieldSaver;
// How a method listed in a field table becomes callable from authored widget
// events (engine/ui/UiBindings.h).
template <class T>
struct UiMethodBinder;

template <class C>
class FieldTable {
 public:
  using Reader = std::function<bool(C&, const Json&, LoadContext&, const std::string&)>;
  struct Entry {
    std::string name;
    Reader read;
    bool required = false;
    std::function<Json(const C&)> save;  // null: not saved
  };

  template <class M, class B>
    requires std::is_base_of_v<B, C>
  FieldTable& field(std::string name, M B::*member) {
    entries_.push_back({std::move(name),
                        [member](C& obj, const Json& j, LoadContext& ctx, const std::string& fname) {
                          return FieldCodec<M>::Read(j, static_cast<B&>(obj).*member, ctx, fname);
                        },
                        false,
                        {}});
    return *this;
  }
  template <class M, class B>
    requires std::is_base_of_v<B, C>
  FieldTable& field(std::string name, M B::*member, SavedTag) {
    field(std::move(name), member);
    entries_.back().save = [member](const C& obj) { return FieldSaver<M>::Write(static_cast<const B&>(obj).*member); };
    return *this;
  }
  // A field set through a function (for fields behind setters).
  FieldTable& custom(std::string name, Reader r) {
    entries_.push_back({std::move(name), std::move(r), false, {}});
    return *this;
  }
  // A method authored widget events may call, bound under the type's registered name.
  template <class R, class... A>
  FieldTable& method(std::string name, R (C::*fn)(A...)) {
    methods_.push_back([name = std::move(name), fn](const std::string& type) {
      UiMethodBinder<C>::Register(type, name, fn);
    });
    return *this;
  }
  // Binds the listed methods under `type` (done when the type is registered).
  void BindMethods(const std::string& type) const {
    for (auto& m : methods_) m(type);
  }
  // The field last added must be present.
  FieldTable& required() {
    if (!entries_.empty()) entries_.back().required = true;
    return *this;
  }

  // Unknown keys are errors, except the reserved ones the caller names.
  bool Apply(C& obj, const Json& j, LoadContext& ctx, std::initializer_list<std::string_view> reserved = {}) const {
    if (!j.is_object()) {
      ctx.Error("", "expected an object of fields");
      return false;
    }
    bool ok = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      const std::string& key = it.key();
      bool isReserved = false;
      for (auto r : reserved)
        if (key == r) isReserved = true;
      if (isReserved) continue;
      const Entry* e = find(key);
      if (!e) {
        ctx.Error(key, "unknown field");
        ok = false;
        continue;
      }
      if (!e->read(obj, it.value(), ctx, key)) ok = false;
    }
    for (auto& e : entries_)
      if (e.required && !j.contains(e.name)) {
        ctx.Error(e.name, "missing required field");
        ok = false;
      }
    return ok;
  }

  const Entry* find(std::string_view name) const {
    for (auto& e : entries_)
      if (e.name == name) return &e;
    return nullptr;
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::vector<std::function<void(const std::string&)>> methods_;
};

template <class T>
const FieldTable<T>& FieldsOf() {
  static const FieldTable<T> table = [] {
    FieldTable<T> t;
    if constexpr (HasFields<T>) T::Fields(t);
    return t;
  }();
  return table;
}

// ---- codecs ---------------------------------------------------------------

template <>
struct FieldCodec<bool> {
  static bool Read(const Json& j, bool& out, LoadContext& ctx, const std::string& f) {
    if (!j.is_boolean()) return ctx.Error(f, "expected true or false"), false;
    out = j.get<bool>();
    return true;
  }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static bool Read(const Json& j, T& out, LoadContext& ctx, const std::string& f) {
    if (!j.is_number_integer()) return ctx.Error(f, "expected a whole number"), false;
    if constexpr (std::is_signed_v<T>) {
      auto v = j.get<int64_t>();
      if (v < int64_t(std::numeric_limits<T>::min()) || v > int64_t(std::numeric_limits<T>::max()))
        return ctx.Error(f, "number out of range"), false;
      out = T(v);
    } else {
      if (j.is_number_unsigned()) {
        auto v = j.get<uint64_t>();
        if (v > uint64_t(std::numeric_limits<T>::max())) return ctx.Error(f, "number out of range"), false;
        out = T(v);
      } else {
        return ctx.Error(f, "expected a non-negative whole number"), false;
      }
    }
    return true;
  }
};

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static bool Read(const Json& j, T& out, LoadContext& ctx, const std::string& f) {
    if (!j.is_number()) return ctx.Error(f, "expected a number"), false;
    double v = j.get<double>();
    if (!std::isfinite(v)) return ctx.Error(f, "expected a finite number"), false;
    out = T(v);
    return true;
  }
};

// How many values an enum read from content has (0 .. count-1): declared next
// to the enum, so that a number outside it is refused instead of stored.
//   template <> inline constexpr int engine::kEnumCount<Image::Type> = 2;
template <class T>
inline constexpr int kEnumCount = 0;

template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
  static_assert(kEnumCount<T> > 0, "an enum read from content declares its kEnumCount");
  static bool Read(const Json& j, T& out, LoadContext& ctx, const std::string& f) {
    if (!j.is_number_integer()) return ctx.Error(f, "expected a whole number (enum)"), false;
    int64_t v = j.get<int64_t>();
    if (j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT64_MAX)) v = -1;
    if (v < 0 || v >= kEnumCount<T>)
      return ctx.Error(f, "value " + j.dump() + " is not one of 0.." + std::to_string(kEnumCount<T> - 1)), false;
    out = T(v);
    return true;
  }
};

template <>
struct FieldCodec<std::string> {
  static bool Read(const Json& j, std::string& out, LoadContext& ctx, const std::string& f) {
    if (j.is_null()) {
      out.clear();
      return true;
    }
    if (!j.is_string()) return ctx.Error(f, "expected a text"), false;
    out = j.get<std::string>();
    return true;
  }
};

template <>
struct FieldCodec<Vec2> {
  static bool Read(const Json& j, Vec2& out, LoadContext& ctx, const std::string& f);
};
template <>
struct FieldCodec<Vec3> {
  static bool Read(const Json& j, Vec3& out, LoadContext& ctx, const std::string& f);
};
// Euler degrees [x, y, z] or a quaternion [x, y, z, w].
template <>
struct FieldCodec<Quat> {
  static bool Read(const Json& j, Quat& out, LoadContext& ctx, const std::string& f);
};
// "#RRGGBB[AA]", "RRGGBB[AA]" or [r, g, b(, a)] in 0..1.
template <>
struct FieldCodec<Color> {
  static bool Read(const Json& j, Color& out, LoadContext& ctx, const std::string& f);
};
template <>
struct FieldCodec<TemplateRef> {
  static bool Read(const Json& j, TemplateRef& out, LoadContext& ctx, const std::string& f);
};
template <>
struct FieldCodec<SpritePtr> {
  static bool Read(const Json& j, SpritePtr& out, LoadContext& ctx, const std::string& f);
};
template <>
struct FieldCodec<TexturePtr> {
  static bool Read(const Json& j, TexturePtr& out, LoadContext& ctx, const std::string& f);
};
template <>
struct FieldCodec<AudioClipPtr> {
  static bool Read(const Json& j, AudioClipPtr& out, LoadContext& ctx, const std::string& f);
};
template <>
struct FieldCodec<MaterialPtr> {
  static bool Read(const Json& j, MaterialPtr& out, LoadContext& ctx, const std::string& f);
};
// Layer by name or number.
struct LayerField {
  int value = 0;
};
template <>
struct FieldCodec<LayerField> {
  static bool Read(const Json& j, LayerField& out, LoadContext& ctx, const std::string& f);
};

template <class T>
struct FieldCodec<std::vector<T>> {
  static bool Read(const Json& j, std::vector<T>& out, LoadContext& ctx, const std::string& f) {
    if (j.is_null()) {
      out.clear();
      return true;
    }
    if (!j.is_array()) return ctx.Error(f, "expected a list"), false;
    size_t mark = ctx.deferred ? ctx.deferred->size() : 0;
    std::vector<T> v(j.size());
    bool ok = true;
    for (size_t i = 0; i < j.size(); ++i)
      if (!FieldCodec<T>::Read(j[i], v[i], ctx, f + "[" + std::to_string(i) + "]")) ok = false;
    if (ok) {
      out = std::move(v);  // the buffer moves with it, so references resolved later still land in `out`
    } else {
      DropDeferredSince(ctx, mark);  // they point into `v`, which goes now
    }
    return ok;
  }
};

template <class T>
struct FieldCodec<std::optional<T>> {
  static bool Read(const Json& j, std::optional<T>& out, LoadContext& ctx, const std::string& f) {
    if (j.is_null()) {
      out.reset();
      return true;
    }
    // Read in place: a reference resolved once the file is built keeps the address it was given.
    std::optional<T> old = std::move(out);
    size_t mark = ctx.deferred ? ctx.deferred->size() : 0;
    if (!FieldCodec<T>::Read(j, out.emplace(), ctx, f)) {
      DropDeferredSince(ctx, mark);
      out = std::move(old);
      return false;
    }
    return true;
  }
};

// An object of the same file by id, "id" or "id/child/path"; resolved once the whole file is built.
template <class T, class Handle>
struct ObjectRefCodec {
  static bool Read(const Json& j, Handle& out, LoadContext& ctx, const std::string& f) {
    if (j.is_null()) {
      out.Reset();
      return true;
    }
    if (!j.is_string()) return ctx.Error(f, "expected an object id"), false;
    if (!ctx.deferred || !ctx.ids) return ctx.Error(f, "object references are not allowed here"), false;
    std::string id = j.get<std::string>();
    LoadContext copy = ctx;
    Handle* slot = &out;
    ctx.deferred->push_back([copy, id, slot, f] {
      GameObject* go = copy.ResolveId(id);
      if (!go) {
        copy.Error(f, "no object with id '" + id + "'");
        return;
      }
      if constexpr (std::is_same_v<T, GameObject>) {
        *slot = go;
      } else {
        T* c = go->GetComponent<T>();
        if (!c) {
          copy.Error(f, "object '" + id + "' has no component of the field's type");
          return;
        }
        *slot = c;
      }
    });
    return true;
  }
};
template <class T>
struct FieldCodec<Ref<T>> : ObjectRefCodec<T, Ref<T>> {};
template <class T>
struct FieldCodec<PartRef<T>> : ObjectRefCodec<T, PartRef<T>> {};

// A row type: a plain record with its own field table.
template <class T>
struct FieldCodec<T, std::enable_if_t<HasFields<T> && !std::is_base_of_v<Component, T> && !std::is_base_of_v<DataAsset, T>>> {
  static bool Read(const Json& j, T& out, LoadContext& ctx, const std::string& f) {
    if (!j.is_object()) return ctx.Error(f, "expected an object"), false;
    LoadContext sub = ctx;
    sub.where = ctx.Qualified(f);
    return FieldsOf<T>().Apply(out, j, sub);
  }
};

// A data asset by name, from the client's store.
template <class T>
struct FieldCodec<T*, std::enable_if_t<std::is_base_of_v<DataAsset, T>>> {
  static bool Read(const Json& j, T*& out, LoadContext& ctx, const std::string& f) {
    if (j.is_null()) {
      out = nullptr;
      return true;
    }
    if (!j.is_string()) return ctx.Error(f, "expected a data asset name"), false;
    if (!ctx.findAsset) return ctx.Error(f, "data assets are not available here"), false;
    DataAsset* a = ctx.findAsset(j.get<std::string>(), std::type_index(typeid(T)));
    T* t = dynamic_cast<T*>(a);
    if (!t) return ctx.Error(f, "no data asset '" + j.get<std::string>() + "' of the field's type"), false;
    out = t;
    return true;
  }
};

}  // namespace engine
