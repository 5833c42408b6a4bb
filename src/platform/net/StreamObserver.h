#pragma once
// State streams: the owner writes items in order at the serialisation rate,
// every other copy reads the same items in the same order. Each observed
// component gets its own frame, so one short read does not spoil the others.
#include <string>
#include <vector>

#include "platform/net/Types.h"
#include "platform/net/Value.h"

namespace net {

class StreamWriter {
 public:
  void Write(bool v) { items_.emplace_back(v); }
  void Write(int32_t v) { items_.emplace_back(v); }
  void Write(int64_t v) { items_.emplace_back(v); }
  void Write(float v);   // a non-finite value goes as null, with an error
  void Write(double v);
  void Write(const Vec3& v);
  void Write(const Quat& q);
  void Write(const std::string& s) { items_.emplace_back(s); }
  void Write(const char* s) { items_.emplace_back(std::string(s ? s : "")); }
  void Write(Value v) { items_.push_back(std::move(v)); }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value> Take() { return std::move(items_); }

 private:
  std::vector<Value> items_;
};

// Each read takes the next item when it has the asked type (and, for numbers,
// is finite); otherwise it returns false, leaves the target as it was, and
// every later read fails too.
class StreamReader {
 public:
  explicit StreamReader(const std::vector<Value>& items) : items_(&items) {}
  bool Read(bool& v);
  bool Read(int32_t& v);
  bool Read(int64_t& v);
  bool Read(float& v);
  bool Read(double& v);
  bool Read(Vec3& v);
  bool Read(Quat& q);
  bool Read(std::string& s);
  bool Read(Value& v);
  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? items_->size() - pos_ : 0; }

 private:
  const Value* Next(Type t, Type alt = Type::Null);
  template <class T>
  bool Finite(const T& value, T& out);
  const std::vector<Value>* items_;
  size_t pos_ = 0;
  bool ok_ = true;
};

class IStreamObserver {
 public:
  virtual ~IStreamObserver() = default;
  virtual void OnStreamWrite(StreamWriter& out, const MessageInfo& info) = 0;
  virtual void OnStreamRead(StreamReader& in, const MessageInfo& info) = 0;
};

}  // namespace net
