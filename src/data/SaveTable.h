#pragma once
// The save side of an inventory type. Next to its authored field table
// (`Fields`, read from content) every saved type lists, in a second static
// table `SavedFields`, exactly the fields that reach the cloud, in declaration
// order:
//
//   static void SavedFields(data::SaveTable<Heads>& t) { t.field("isPurchased", &Heads::isPurchased); }
//
// A field that is absent from this table is run-time or editor-only data and
// never leaves the phone. ToSavedJson writes an object from the table the way
// the cloud save expects it: members in table order, texts as strings, lists
// as arrays, rows and referenced data assets as nested objects, and every data
// asset closed by its "name" and "hideFlags" (always 0 here).
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/DataAsset.h"
#include "platform/engine/Json.h"

namespace data {

template <class C>
class SaveTable;

template <class T>
concept HasSavedFields = requires(SaveTable<T>& t) { T::SavedFields(t); };

template <class T>
engine::Json SaveValue(const T& value);

template <class C>
class SaveTable {
 public:
  struct Entry {
    std::string name;
    std::function<engine::Json(const C&)> write;
  };

  template <class M, class B>
    requires std::is_base_of_v<B, C>
  SaveTable& field(std::string name, M B::*member) {
    entries_.push_back({std::move(name), [member](const C& obj) { return SaveValue(static_cast<const B&>(obj).*member); }});
    return *this;
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

template <class T>
const SaveTable<T>& SavedFieldsOf() {
  static const SaveTable<T> table = [] {
    SaveTable<T> t;
    T::SavedFields(t);
    return t;
  }();
  return table;
}

// The saved fields of one object as compact-serialisable JSON (dump() adds no whitespace).
template <class T>
  requires HasSavedFields<T>
engine::Json ToSavedJson(const T& obj) {
  engine::Json j = engine::Json::object();
  for (auto& e : SavedFieldsOf<T>().entries()) j[e.name] = e.write(obj);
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
