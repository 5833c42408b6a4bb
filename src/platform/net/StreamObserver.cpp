/*
 * Appends typed items on the writing side and reads them back by position on the other. Both sides
 * must use the same order and types, as the items carry no names. The reader keeps a pointer to
 * the caller's vector, which must outlive it, and a cursor in pos_; Next checks the type and moves
 * the cursor, and the first failure clears ok_ for good.
 */
#include "platform/net/StreamObserver.h"

#include <cmath>

#include "platform/engine/Log.h"

namespace net {

void StreamWriter::Write(float v) {
  // The null keeps the item count intact, but a typed numeric Read of it fails, and with it the
  // rest of that reader.
  if (!std::isfinite(v)) {
    engine::LogError("net: a stream item is not a finite number; it goes as null");
    items_.emplace_back();
    return;
  }
  items_.emplace_back(v);
}
void StreamWriter::Write(double v) {
  if (!std::isfinite(v)) {
    engine::LogError("net: a stream item is not a finite number; it goes as null");
    items_.emplace_back();
    return;
  }
  items_.emplace_back(v);
}
void StreamWriter::Write(const Vec3& v) {
  if (!engine::IsFinite(v)) {
    engine::LogError("net: a stream vector is not finite; it goes as null");
    items_.emplace_back();
    return;
  }
  items_.emplace_back(v);
}
void StreamWriter::Write(const Quat& q) {
  if (!engine::IsFinite(q)) {
    engine::LogError("net: a stream rotation is not finite; it goes as null");
    items_.emplace_back();
    return;
  }
  items_.emplace_back(q);
}

const Value* StreamReader::Next(Type t, Type alt) {
  if (!ok_ || pos_ >= items_->size()) {
    ok_ = false;
    return nullptr;
  }
  const Value& v = (*items_)[pos_];
  // An alt of Null means no second type is allowed, so a Null item matches none of the typed
  // reads.
  if (v.type() != t && (alt == Type::Null || v.type() != alt)) {
    ok_ = false;
    return nullptr;
  }
  ++pos_;
  return &v;
}

bool StreamReader::Read(bool& v) {
  auto* x = Next(Type::Bool);
  return x ? (v = x->asBool(), true) : false;
}
bool StreamReader::Read(int32_t& v) {
  auto* x = Next(Type::Int32);
  return x ? (v = x->asInt(), true) : false;
}
bool StreamReader::Read(int64_t& v) {
  auto* x = Next(Type::Int64, Type::Int32);
  return x ? (v = x->asInt64(), true) : false;
}
// Numbers must be finite as well: a refused one fails like a wrong type.
template <class T>
bool StreamReader::Finite(const T& value, T& out) {
  if (!engine::IsFinite(value)) return ok_ = false;
  out = value;
  return true;
}

bool StreamReader::Read(float& v) {
  auto* x = Next(Type::Float);
  return x && Finite(x->asFloat(), v);
}
bool StreamReader::Read(double& v) {
  auto* x = Next(Type::Double, Type::Float);
  // asDouble covers both accepted types, so a widened Float is checked too.
  if (x && !std::isfinite(x->asDouble())) return ok_ = false;
  return x ? (v = x->asDouble(), true) : false;
}
bool StreamReader::Read(Vec3& v) {
  auto* x = Next(Type::Vec3);
  return x && Finite(x->asVec3(), v);
}
bool StreamReader::Read(Quat& q) {
  auto* x = Next(Type::Quat);
  return x && Finite(x->asQuat(), q);
}
bool StreamReader::Read(std::string& s) {
  auto* x = Next(Type::String);
  return x ? (s = x->asString(), true) : false;
}
bool StreamReader::Read(Value& v) {
  // There is no type or finiteness check here: a null written for a bad number can be read this
  // way.
  if (!ok_ || pos_ >= items_->size()) return ok_ = false;
  v = (*items_)[pos_++];
  return true;
}

}  // namespace net
