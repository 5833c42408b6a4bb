#pragma once
// The save side of an inventory type. Its field table (`Fields`, read from
// content) marks the fields that reach the cloud with engine::Saved, in
// declaration order:
//
//   static void Fields(engine::FieldTable<Heads>& t) {
//     t.field("headSprite", &Heads::headSprite).field("isPurchased", &Heads::isPurchased, engine::Saved);
//   }
//
// A field not marked is run-time or editor-only data and never leaves the
// phone. ToSavedJson writes an object from the table the way the cloud save
// expects it: members in table order, texts as strings, lists as arrays, rows
// and referenced data assets as nested objects, and every data asset closed
// by its "name" and "hideFlags" (always 0 here).
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Json.h"

namespace data {

template <class T>
concept HasSavedFields = engine::HasFields<T>;

template <class T>
engine::Json SaveValue(const T& value);

// The saved fields of one object as compact-serialisable JSON (dump() adds no whitespace).
template <class T>
  requires HasSavedFields<T>
engine::Json ToSavedJson(const T& obj) {
  engine::Json j = engine::Json::object();
  for (auto& e : engine::FieldsOf<T>().entries())
    if (e.save) j[e.name] = e.save(obj);
  if constexpr (std::is_base_of_v<engine::DataAsset, T>) {
    j["name"] = obj.name;
    j["hideFlags"] = 0;
  }
  return j;
}

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
}  // namespace detail

template <class T>
engine::Json SaveValue(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return engine::Json(value);
  } else if constexpr (std::is_integral_v<T>) {
    return engine::Json(value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return engine::Json(value);
  } else if constexpr (detail::IsVector<T>::value) {
    engine::Json a = engine::Json::array();
    for (const auto& e : value) a.push_back(SaveValue(e));
    return a;
  } else if constexpr (std::is_pointer_v<T>) {
    if (!value) return engine::Json(nullptr);
    return ToSavedJson(*value);
  } else {
    static_assert(HasSavedFields<T>, "a saved field must be a number, bool, text, list, row or data asset");
    return ToSavedJson(value);
  }
}

}  // namespace data

// How a field marked engine::Saved is written.
template <class M>
struct engine::FieldSaver {
  static engine::Json Write(const M& value) { return data::SaveValue(value); }
};
