/*
 * Declares the two halves of the codec and the bounds they share. Their methods mirror each other,
 * so a message is read with the same calls in the same order as it was written. Writer methods
 * return nothing and leave a lasting error to be checked at the end, while Reader methods return
 * false at once.
 */
#pragma once
// The binary codec every message crosses, also in-process. Little-endian,
// lengths and counts as LEB128 varints, every size bounded.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/net/MessageLimits.h"
#include "platform/net/Value.h"

namespace net {

// Writer and Reader both apply these, so sender and receiver need equal values; otherwise one side
// may produce what the other refuses.
struct Limits {
  size_t maxMessageBytes = kMaxServerMessageBytes;
  size_t maxStringBytes = 32 * 1024;
  size_t maxBytesLength = 256 * 1024;
  size_t maxCount = 65536;  // elements of one array or map
  int maxDepth = 16;        // nesting of arrays and maps
};
const Limits& DefaultLimits();

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// Keeps a pointer to the limits, not a copy, so limits passed in must outlive it.
class Writer {
 public:
  explicit Writer(const Limits& limits = DefaultLimits()) : limits_(&limits) {}

  void u8(uint8_t v) { buf_.push_back(v); }
  void u32(uint32_t v);
  void i32(int32_t v) { u32(uint32_t(v)); }
  void u64(uint64_t v);
  void i64(int64_t v) { u64(uint64_t(v)); }
  void f32(float v);
  void f64(double v);
  void varint(uint32_t v);
  void boolean(bool b) { u8(b ? 1 : 0); }
  void str(std::string_view s);
  void bytes(const Bytes& b);
  void vec3(const Vec3& v);
  void quat(const Quat& q);
  void value(const Value& v) { value(v, 0); }

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // Public so that code building a message can mark it bad for reasons of its own; the error then
  // shows in ok() like any other.
  void Fail(std::string why);
  Bytes& buffer() { return buf_; }
  // Moves the buffer out without looking at ok(), so check that first and don't go on using the
  // Writer for the same message.
  Bytes Take() { return std::move(buf_); }
  size_t size() const { return buf_.size(); }

 private:
  void value(const Value& v, int depth);
  const Limits* limits_;
  Bytes buf_;
  bool ok_ = true;
  std::string error_;
};

// Borrows both the data and the limits; the bytes must stay alive and unchanged while reading goes
// on.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data, const Limits& limits = DefaultLimits())
      : data_(data), limits_(&limits) {}

  bool u8(uint8_t& v);
  bool u32(uint32_t& v);
  bool i32(int32_t& v);
  bool u64(uint64_t& v);
  bool i64(int64_t& v);
  bool f32(float& v);  // refuses NaN and infinities
  bool f64(double& v);
  bool varint(uint32_t& v);
  bool boolean(bool& b);
  bool str(std::string& s);
  bool bytes(Bytes& b);
  bool vec3(Vec3& v);
  bool quat(Quat& q);
  bool value(Value& v) { return value(v, 0); }

  bool ok() const { return ok_; }
  bool atEnd() const { return pos_ == data_.size(); }
  size_t remaining() const { return data_.size() - pos_; }
  const std::string& error() const { return error_; }
  // Lets message decoders refuse content that is well formed but makes no sense to them. Every
  // read after it fails.
  bool Fail(std::string why);
  const Limits& limits() const { return *limits_; }

 private:
  bool value(Value& v, int depth);
  bool take(size_t n, const uint8_t*& p);
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  const Limits* limits_;
  bool ok_ = true;
  std::string error_;
};

// One value alone (stream items, tests).
Bytes EncodeValue(const Value& v, std::string* error = nullptr);
bool DecodeValue(std::span<const uint8_t> data, Value& out, std::string* error = nullptr);

}  // namespace net
