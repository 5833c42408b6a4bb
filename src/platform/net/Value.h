/*
 * Holds one of twelve kinds of data in a variant, with implicit constructors that choose the kind
 * from the C++ type. type() derives the kind from the variant's index, and the typed tests and
 * accessors build on it. The accessors do not throw on a mismatch but return a fallback, and only
 * asInt64 and asDouble accept a second, narrower type. Arrays and maps own their elements, so
 * copying a Value copies the whole tree.
 */
#pragma once
// The one value type that crosses the network: properties, call arguments,
// event contents and stream items.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/engine/Math.h"

namespace net {

using Vec3 = engine::Vec3;
using Quat = engine::Quat;
using Bytes = std::vector<uint8_t>;

// The order must match the alternatives of v_, since type() casts the variant's index to this
// enum: index 2 is int32_t and Int32.
enum class Type : uint8_t { Null, Bool, Int32, Int64, Float, Double, String, Vec3, Quat, Bytes, Array, Map };
const char* TypeName(Type t);

// Declared early because Array and Map name Value before it is complete.
class Value;
using Array = std::vector<Value>;
using Map = std::map<std::string, Value>;
using Props = Map;

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int32_t i) : v_(i) {}
  Value(int64_t i) : v_(i) {}
  Value(float f) : v_(f) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  // Without this overload a string literal would convert to bool. A null pointer becomes an empty
  // string, not Null.
  Value(const char* s) : v_(std::string(s ? s : "")) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const Vec3& v) : v_(v) {}
  Value(const Quat& q) : v_(q) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Map m) : v_(std::move(m)) {}
  // A vector<int32_t>{1, 2} becomes an Array of two Int32 values. Lists of Value and of uint8_t
  // are left to the Array and Bytes constructors.
  template <class T>
    requires(std::is_constructible_v<Value, const T&> && !std::is_same_v<T, Value> && !std::is_same_v<T, uint8_t>)
  Value(const std::vector<T>& list) : v_(Array(list.begin(), list.end())) {}

  Type type() const { return Type(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInt32() const { return type() == Type::Int32; }
  bool isInt64() const { return type() == Type::Int64; }
  bool isFloat() const { return type() == Type::Float; }
  bool isDouble() const { return type() == Type::Double; }
  bool isString() const { return type() == Type::String; }
  bool isVec3() const { return type() == Type::Vec3; }
  bool isQuat() const { return type() == Type::Quat; }
  bool isBytes() const { return type() == Type::Bytes; }
  bool isArray() const { return type() == Type::Array; }
  bool isMap() const { return type() == Type::Map; }

  // Typed access; the fallback when the value has another type.
  bool asBool(bool def = false) const { return isBool() ? std::get<bool>(v_) : def; }
  int32_t asInt(int32_t def = 0) const { return isInt32() ? std::get<int32_t>(v_) : def; }
  int64_t asInt64(int64_t def = 0) const {
    return isInt64() ? std::get<int64_t>(v_) : isInt32() ? std::get<int32_t>(v_) : def;
  }
  // A Double is not narrowed: it gives def.
  float asFloat(float def = 0) const { return isFloat() ? std::get<float>(v_) : def; }
  // Double, or a float widened.
  double asDouble(double def = 0) const {
    return isDouble() ? std::get<double>(v_) : isFloat() ? double(std::get<float>(v_)) : def;
  }
  const std::string& asString() const;
  Vec3 asVec3(const Vec3& def = Vec3(0.0f)) const { return isVec3() ? std::get<Vec3>(v_) : def; }
  Quat asQuat(const Quat& def = engine::QuatIdentity()) const { return isQuat() ? std::get<Quat>(v_) : def; }
  const Bytes& asBytes() const;
  const Array& asArray() const;
  const Map& asMap() const;
  // For editing in place; null when another type is held, and stale once the value is given
  // another type.
  Array* arrayPtr() { return std::get_if<Array>(&v_); }
  Map* mapPtr() { return std::get_if<Map>(&v_); }

  bool operator==(const Value& o) const;
  bool operator!=(const Value& o) const { return !(*this == o); }

  // Short readable form for logs: 5, "text", [1, 2], {a: 1}.
  std::string ToString() const;

 private:
  std::variant<std::monostate, bool, int32_t, int64_t, float, double, std::string, Vec3, Quat, Bytes, Array, Map> v_;
};

// A key of a map, or null when absent.
const Value* Find(const Map& m, const std::string& key);

}  // namespace net
