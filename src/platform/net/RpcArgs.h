/*
 * Converts in both directions between C++ parameter types and lists of Value. On receipt, Fill
 * walks a tuple slot by slot and asks Arg<P>::From for each conversion, with Arg<P>::Name
 * supplying the expected type in the error text. On sending, Put and Args append values to a
 * vector, and only Put spreads a Rest or turns an empty optional into null. Number matching is
 * strict: only int32 to int64 and float to double are widened.
 */
#pragma once
// Typed arguments of remote calls: how a handler's parameter types are read
// from the received values, and how C++ values become values to send.
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/net/Types.h"
#include "platform/net/Value.h"

namespace net {

// A last parameter that takes every remaining argument: a call sent with one
// argument per colour arrives as one list.
template <class T>
struct Rest : std::vector<T> {
  using std::vector<T>::vector;
  // Inherited constructors leave out the default one, and declaring the constructor below
  // suppresses the implicit one.
  Rest() = default;
  Rest(std::vector<T> list) : std::vector<T>(std::move(list)) {}
};

namespace detail {

template <class T>
struct IsRest : std::false_type {};
template <class T>
struct IsRest<Rest<T>> : std::true_type {};

// Left undefined, so a parameter type without a specialisation fails to compile. In all of those
// below, From returns false on a mismatch and leaves out as it was. Enable exists for the
// condition on the vector form.
template <class T, class Enable = void>
struct Arg;  // static bool From(const Value&, T&); static const char* Name();

template <>
struct Arg<bool> {
  static bool From(const Value& v, bool& out) { return v.isBool() ? (out = v.asBool(), true) : false; }
  static const char* Name() { return "bool"; }
};
template <>
struct Arg<int32_t> {
  static bool From(const Value& v, int32_t& out) { return v.isInt32() ? (out = v.asInt(), true) : false; }
  static const char* Name() { return "int32"; }
};
template <>
struct Arg<int64_t> {
  static bool From(const Value& v, int64_t& out) {
    return (v.isInt64() || v.isInt32()) ? (out = v.asInt64(), true) : false;
  }
  static const char* Name() { return "int64"; }
};
template <>
struct Arg<float> {
  static bool From(const Value& v, float& out) { return v.isFloat() ? (out = v.asFloat(), true) : false; }
  static const char* Name() { return "float"; }
};
template <>
struct Arg<double> {
  // A Float widens exactly, but integers are refused: a sent 1 does not reach a double parameter,
  // 1.0 does.
  static bool From(const Value& v, double& out) {
    return (v.isDouble() || v.isFloat()) ? (out = v.asDouble(), true) : false;
  }
  static const char* Name() { return "double"; }
};
template <>
struct Arg<std::string> {
  static bool From(const Value& v, std::string& out) { return v.isString() ? (out = v.asString(), true) : false; }
  static const char* Name() { return "string"; }
};
template <>
struct Arg<Vec3> {
  static bool From(const Value& v, Vec3& out) { return v.isVec3() ? (out = v.asVec3(), true) : false; }
  static const char* Name() { return "vec3"; }
};
template <>
struct Arg<Quat> {
  static bool From(const Value& v, Quat& out) { return v.isQuat() ? (out = v.asQuat(), true) : false; }
  static const char* Name() { return "quat"; }
};
template <>
struct Arg<Bytes> {
  static bool From(const Value& v, Bytes& out) { return v.isBytes() ? (out = v.asBytes(), true) : false; }
  static const char* Name() { return "bytes"; }
};
template <>
struct Arg<Value> {
  static bool From(const Value& v, Value& out) { return out = v, true; }
  static const char* Name() { return "any"; }
};
template <>
struct Arg<Map> {
  static bool From(const Value& v, Map& out) { return v.isMap() ? (out = v.asMap(), true) : false; }
  static const char* Name() { return "map"; }
};
template <>
struct Arg<Array> {
  static bool From(const Value& v, Array& out) { return v.isArray() ? (out = v.asArray(), true) : false; }
  static const char* Name() { return "array"; }
};
// Array and Bytes are vectors too and have their own forms above, so the condition leaves them
// out.
template <class T>
struct Arg<std::vector<T>, std::enable_if_t<!std::is_same_v<T, Value> && !std::is_same_v<T, uint8_t>>> {
  static bool From(const Value& v, std::vector<T>& out) {
    if (!v.isArray()) return false;
    // Filled aside, so that [1, "a"] read as int32 fails at index 1 without touching out.
    std::vector<T> tmp(v.asArray().size());
    for (size_t i = 0; i < tmp.size(); ++i) {
      // A local rather than tmp[i], because an element of std::vector<bool> cannot bind to bool&.
      T e{};
      if (!Arg<T>::From(v.asArray()[i], e)) return false;
      tmp[i] = std::move(e);
    }
    out = std::move(tmp);
    return true;
  }
  static const char* Name() { return "array"; }
};
template <class T>
struct Arg<std::optional<T>> {
  static bool From(const Value& v, std::optional<T>& out) {
    // Null empties the optional; the argument itself must still be sent, since Fill counts it.
    if (v.isNull()) return out.reset(), true;
    T e{};
    if (!Arg<T>::From(v, e)) return false;
    out = std::move(e);
    return true;
  }
  static const char* Name() { return Arg<T>::Name(); }
};

template <class T>
inline constexpr bool kIsInfo = std::is_same_v<std::decay_t<T>, MessageInfo>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// One parameter's value as it goes out: a Rest<T> as one value per element,
// an empty optional as null; everything else as the value of its own type.
template <class T>
void Put(std::vector<Value>& out, const T& v) {
  // Tested first, since a Rest is also a vector: Rest<int32_t>{7, 8} adds two values, a plain
  // vector of the same adds one array, and an empty Rest adds nothing.
  if constexpr (IsRest<T>::value) {
    for (const auto& e : v) Put(out, e);
  } else if constexpr (IsOptional<T>::value) {
    if (v)
      Put(out, *v);
    else
      out.emplace_back();
  } else {
    out.emplace_back(v);
  }
}

// Reads args into the tuple of decayed parameter types; a Rest<T> takes what is left.
template <class Tuple, size_t... I>
bool Fill(Tuple& t, const std::vector<Value>& args, std::string& err, std::index_sequence<I...>) {
  constexpr size_t n = sizeof...(I);
  bool ok = true;
  bool hasRest = false;
  // The index comes as a type, which keeps i a compile-time constant for the static_assert. The
  // fold below runs left to right, so the leftmost bad argument sets err; slots before it are
  // already written when Fill returns false.
  auto one = [&](auto index, auto& slot) {
    using P = std::decay_t<decltype(slot)>;
    constexpr size_t i = decltype(index)::value;
    if (!ok) return;
    if constexpr (IsRest<P>::value) {
      static_assert(i + 1 == n, "Rest<T> must be the last parameter");
      hasRest = true;
      using E = typename P::value_type;
      slot.clear();
      // With no arguments left the list stays empty, which is accepted.
      for (size_t k = i; k < args.size(); ++k) {
        E e{};
        if (!Arg<E>::From(args[k], e)) {
          ok = false;
          err = "argument " + std::to_string(k) + " is " + TypeName(args[k].type()) + ", expected " + Arg<E>::Name();
          return;
        }
        slot.push_back(std::move(e));
      }
    } else {
      // Checked before args[i] is read: one argument for two parameters gives "1 arguments,
      // expected 2".
      if (i >= args.size()) {
        ok = false;
        err = std::to_string(args.size()) + " arguments, expected " + std::to_string(n);
        return;
      }
      if (!Arg<P>::From(args[i], slot)) {
        ok = false;
        err = "argument " + std::to_string(i) + " is " + TypeName(args[i].type()) + ", expected " + Arg<P>::Name();
      }
    }
  };
  (one(std::integral_constant<size_t, I>{}, std::get<I>(t)), ...);
  (void)one;
  // The fold never looks beyond n, so surplus arguments are caught here unless a Rest took them.
  if (ok && !hasRest && args.size() != n) {
    ok = false;
    err = std::to_string(args.size()) + " arguments, expected " + std::to_string(n);
  }
  return ok;
}

}  // namespace detail

// C++ values to send: Args(1, "a", Vec3(...)).
template <class... A>
std::vector<Value> Args(A&&... a) {
  // Each argument becomes one value of its own C++ type: 1.0 goes as Double, which a float
  // parameter refuses, while 1.0f is taken.
  std::vector<Value> v;
  v.reserve(sizeof...(A));
  (v.emplace_back(std::forward<A>(a)), ...);
  return v;
}

}  // namespace net
