/*
 * Implements the type names, the reference accessors, equality and log text of Value. The Value
 * methods look at the stored type first, so a std::get is reached only when it matches and does
 * not throw. Containers are handled by recursion: comparing or printing an Array or Map calls the
 * same method on its elements.
 */
#include "platform/net/Value.h"

#include <cstring>

#include "platform/engine/Format.h"

namespace net {

const char* TypeName(Type t) {
  switch (t) {
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Int32: return "int32";
    case Type::Int64: return "int64";
    case Type::Float: return "float";
    case Type::Double: return "double";
    case Type::String: return "string";
    case Type::Vec3: return "vec3";
    case Type::Quat: return "quat";
    case Type::Bytes: return "bytes";
    case Type::Array: return "array";
    case Type::Map: return "map";
  }
  return "?";
}

// A mismatch yields an empty string instead of throwing. It is static because a reference is
// returned and must not dangle; a caller who must tell empty from wrong type tests isString.
const std::string& Value::asString() const {
  static const std::string empty;
  return isString() ? std::get<std::string>(v_) : empty;
}
const Bytes& Value::asBytes() const {
  static const Bytes empty;
  return isBytes() ? std::get<Bytes>(v_) : empty;
}
const Array& Value::asArray() const {
  static const Array empty;
  return isArray() ? std::get<Array>(v_) : empty;
}
const Map& Value::asMap() const {
  static const Map empty;
  return isMap() ? std::get<Map>(v_) : empty;
}

bool Value::operator==(const Value& o) const {
  // Types are never converted here: Int32 5 differs from Int64 5. It also guarantees that both
  // std::get calls below match.
  if (v_.index() != o.v_.index()) return false;
  switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return std::get<bool>(v_) == std::get<bool>(o.v_);
    case Type::Int32: return std::get<int32_t>(v_) == std::get<int32_t>(o.v_);
    case Type::Int64: return std::get<int64_t>(v_) == std::get<int64_t>(o.v_);
    // Bit equality: a compare-and-set on a float must not fail on -0 vs 0 surprises either way.
    case Type::Float: {
      // By bits, 0.0f and -0.0f differ, and a NaN equals a NaN with the same bits.
      float a = std::get<float>(v_), b = std::get<float>(o.v_);
      return std::memcmp(&a, &b, sizeof a) == 0;
    }
    case Type::Double: {
      double a = std::get<double>(v_), b = std::get<double>(o.v_);
      return std::memcmp(&a, &b, sizeof a) == 0;
    }
    case Type::String: return std::get<std::string>(v_) == std::get<std::string>(o.v_);
    // Vec3 and Quat use their own operator, not the bit comparison above.
    case Type::Vec3: return std::get<Vec3>(v_) == std::get<Vec3>(o.v_);
    case Type::Quat: return std::get<Quat>(v_) == std::get<Quat>(o.v_);
    case Type::Bytes: return std::get<Bytes>(v_) == std::get<Bytes>(o.v_);
    case Type::Array: return std::get<Array>(v_) == std::get<Array>(o.v_);
    case Type::Map: return std::get<Map>(v_) == std::get<Map>(o.v_);
  }
  return false;
}

std::string Value::ToString() const {
  switch (type()) {
    case Type::Null: return "null";
    case Type::Bool: return asBool() ? "true" : "false";
    case Type::Int32: return std::to_string(asInt());
    case Type::Int64: return std::to_string(asInt64());
    case Type::Float: return engine::ToText(asFloat());
    case Type::Double: return engine::ToText(asDouble());
    // Quoted so that the text "5" differs from the number 5; quotes inside are not escaped.
    case Type::String: return "\"" + asString() + "\"";
    case Type::Vec3: {
      Vec3 v = asVec3();
      return "(" + engine::ToText(v.x) + ", " + engine::ToText(v.y) + ", " + engine::ToText(v.z) + ")";
    }
    case Type::Quat: {
      Quat q = asQuat();
      return "(" + engine::ToText(q.x) + ", " + engine::ToText(q.y) + ", " + engine::ToText(q.z) + ", " +
             engine::ToText(q.w) + ")";
    }
    case Type::Bytes: return "<" + std::to_string(asBytes().size()) + " bytes>";
    case Type::Array: {
      std::string s = "[";
      bool first = true;
      for (auto& e : asArray()) {
        if (!first) s += ", ";
        first = false;
        s += e.ToString();
      }
      return s + "]";
    }
    case Type::Map: {
      std::string s = "{";
      bool first = true;
      // std::map iterates in key order, so b = 2 and a = "x" print as {a: "x", b: 2} whatever the
      // order of insertion.
      for (auto& [k, e] : asMap()) {
        if (!first) s += ", ";
        first = false;
        s += k + ": " + e.ToString();
      }
      return s + "}";
    }
  }
  return "?";
}

const Value* Find(const Map& m, const std::string& key) {
  auto it = m.find(key);
  // A key present with a null value gives a non-null pointer, unlike an absent key. The pointer
  // lasts while the entry stays in the map.
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace net
