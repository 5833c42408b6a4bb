/*
 * Turns values into bytes and back again, checking the same rules in both directions. A Writer
 * appends to its own buffer and records the first failure without stopping the caller, so the
 * result counts only once ok() has been asked. A Reader walks a borrowed span through take(), and
 * after one failure each later read fails too. The recursive value() methods put a type tag before
 * the content and count nesting depth, and EncodeValue and DecodeValue wrap them for a single
 * value with nothing around it.
 */
#include "platform/net/Codec.h"

#include <cmath>
#include <cstring>

namespace net {

// One shared instance built on first use; Writers and Readers keep a pointer to it, so it has to
// live as long as the program.
const Limits& DefaultLimits() {
  static const Limits l;
  return l;
}

// Decodes each sequence to its code point, because the lead and continuation bits alone can't show
// an overlong form or a surrogate. Empty text is valid.
bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // The high bits of the lead byte give the length, and the bits left over start the code point.
    // A stray continuation byte such as 0x80 matches no pattern and is refused.
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned cc = p[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The shortest form is required: C0 80 decodes to 0 in two bytes, below 0x80, and fails. ED A0
    // 80 passes this line but gives 0xD800, which the next one refuses as a surrogate.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// ---- Writer ----------------------------------------------------------------

void Writer::Fail(std::string why) {
  // Only the first reason is kept, since later failures are often just its consequences.
  if (ok_) error_ = std::move(why);
  ok_ = false;
}

void Writer::u32(uint32_t v) {
  // Shifting rather than copying memory fixes the byte order whatever the machine: 0x01020304 goes
  // out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) buf_.push_back(uint8_t(v >> (8 * i)));
}
void Writer::u64(uint64_t v) {
  for (int i = 0; i < 8; ++i) buf_.push_back(uint8_t(v >> (8 * i)));
}
void Writer::f32(float v) {
  // The bytes are still appended after a failure; the buffer is then worthless and ok() says so.
  // Reader::f32 refuses the same values.
  if (!std::isfinite(v)) Fail("a float is not finite");
  uint32_t u;
  std::memcpy(&u, &v, 4);
  u32(u);
}
void Writer::f64(double v) {
  if (!std::isfinite(v)) Fail("a double is not finite");
  uint64_t u;
  std::memcpy(&u, &v, 8);
  u64(u);
}
// Seven bits per byte, lowest first, with the top bit set while more follow. 300 is written as AC
// 02: its low seven bits 0x2C plus 0x80, then 300 >> 7 = 2.
void Writer::varint(uint32_t v) {
  while (v >= 0x80) {
    buf_.push_back(uint8_t(v | 0x80));
    v >>= 7;
  }
  buf_.push_back(uint8_t(v));
}
void Writer::str(std::string_view s) {
  if (s.size() > limits_->maxStringBytes) Fail("a text is longer than " + std::to_string(limits_->maxStringBytes) + " bytes");
  else if (!IsValidUtf8(s)) Fail("a text is not valid UTF-8");
  // The prefix counts bytes, not characters, which is also how Reader::str reads it.
  varint(uint32_t(s.size()));
  buf_.insert(buf_.end(), s.begin(), s.end());
}
void Writer::bytes(const Bytes& b) {
  if (b.size() > limits_->maxBytesLength) Fail("a byte string is too long");
  varint(uint32_t(b.size()));
  buf_.insert(buf_.end(), b.begin(), b.end());
}
void Writer::vec3(const Vec3& v) {
  f32(v.x);
  f32(v.y);
  f32(v.z);
}
void Writer::quat(const Quat& q) {
  f32(q.x);
  f32(q.y);
  f32(q.z);
  f32(q.w);
}

// The tag is the numeric value of Type, so renumbering that enum changes the wire format. Each
// case here needs its twin in Reader::value.
void Writer::value(const Value& v, int depth) {
  u8(uint8_t(v.type()));
  switch (v.type()) {
    case Type::Null: break;
    case Type::Bool: boolean(v.asBool()); break;
    case Type::Int32: i32(v.asInt()); break;
    case Type::Int64: i64(v.asInt64()); break;
    case Type::Float: f32(v.asFloat()); break;
    case Type::Double: f64(v.asDouble()); break;
    case Type::String: str(v.asString()); break;
    case Type::Vec3: vec3(v.asVec3()); break;
    case Type::Quat: quat(v.asQuat()); break;
    case Type::Bytes: bytes(v.asBytes()); break;
    case Type::Array: {
      // Only arrays and maps count as depth, and the outermost has depth 0. With a maximum of 16,
      // sixteen containers may be nested and the innermost may still hold plain values.
      if (depth >= limits_->maxDepth) return Fail("values are nested too deeply");
      const Array& a = v.asArray();
      if (a.size() > limits_->maxCount) return Fail("an array has too many elements");
      varint(uint32_t(a.size()));
      for (auto& e : a) {
        value(e, depth + 1);
        // Stops at the first bad element, so a failed value doesn't cost a walk through the rest.
        if (!ok_) return;
      }
      break;
    }
    case Type::Map: {
      if (depth >= limits_->maxDepth) return Fail("values are nested too deeply");
      const Map& m = v.asMap();
      if (m.size() > limits_->maxCount) return Fail("a map has too many entries");
      varint(uint32_t(m.size()));
      for (auto& [k, e] : m) {
        str(k);
        value(e, depth + 1);
        if (!ok_) return;
      }
      break;
    }
  }
}

// ---- Reader ----------------------------------------------------------------

bool Reader::Fail(std::string why) {
  // Returns false so that a read can fail and leave in one statement.
  if (ok_) error_ = std::move(why);
  ok_ = false;
  return false;
}

bool Reader::take(size_t n, const uint8_t*& p) {
  if (!ok_) return false;
  // pos_ never passes the size, so the subtraction can't wrap, whereas pos_ + n might for a huge
  // n. On failure the position stays where it was.
  if (n > data_.size() - pos_) return Fail("the message is truncated");
  p = data_.data() + pos_;
  pos_ += n;
  return true;
}

bool Reader::u8(uint8_t& v) {
  const uint8_t* p;
  if (!take(1, p)) return false;
  v = *p;
  return true;
}
bool Reader::u32(uint32_t& v) {
  const uint8_t* p;
  if (!take(4, p)) return false;
  v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return true;
}
bool Reader::i32(int32_t& v) {
  uint32_t u;
  if (!u32(u)) return false;
  v = int32_t(u);
  return true;
}
bool Reader::u64(uint64_t& v) {
  const uint8_t* p;
  if (!take(8, p)) return false;
  v = 0;
  // Starts from the last byte, the highest, so that the first one ends up in the low bits.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return true;
}
bool Reader::i64(int64_t& v) {
  uint64_t u;
  if (!u64(u)) return false;
  v = int64_t(u);
  return true;
}
bool Reader::f32(float& v) {
  uint32_t u;
  if (!u32(u)) return false;
  float f;
  std::memcpy(&f, &u, 4);
  // Checked on a local copy, so the caller's variable keeps its old value when the read fails.
  if (!std::isfinite(f)) return Fail("a float is not finite");
  v = f;
  return true;
}
bool Reader::f64(double& v) {
  uint64_t u;
  if (!u64(u)) return false;
  double d;
  std::memcpy(&d, &u, 8);
  if (!std::isfinite(d)) return Fail("a double is not finite");
  v = d;
  return true;
}
bool Reader::varint(uint32_t& v) {
  uint32_t out = 0;
  for (int i = 0; i < 5; ++i) {
    uint8_t b;
    if (!u8(b)) return false;
    // The fifth byte holds bits 28 to 31 only, so anything above 0x0F would overflow. This also
    // refuses a continuation bit there, so no varint is longer than five bytes.
    if (i == 4 && b > 0x0F) return Fail("a length does not fit 32 bits");
    out |= uint32_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) {
      v = out;
      return true;
    }
  }
  return Fail("a length does not fit 32 bits");
}
bool Reader::boolean(bool& b) {
  uint8_t v;
  if (!u8(v)) return false;
  // Each flag has exactly one encoding; any other byte is treated as a damaged message.
  if (v > 1) return Fail("a flag is neither 0 nor 1");
  b = v == 1;
  return true;
}
bool Reader::str(std::string& s) {
  uint32_t n;
  if (!varint(n)) return false;
  // The limit is tested on the announced length, before any bytes are taken or memory is
  // allocated.
  if (n > limits_->maxStringBytes) return Fail("a text is longer than " + std::to_string(limits_->maxStringBytes) + " bytes");
  const uint8_t* p;
  if (!take(n, p)) return false;
  std::string_view sv(reinterpret_cast<const char*>(p), n);
  if (!IsValidUtf8(sv)) return Fail("a text is not valid UTF-8");
  // sv points into the message, so the text is copied out and may outlive it.
  s.assign(sv);
  return true;
}
bool Reader::bytes(Bytes& b) {
  uint32_t n;
  if (!varint(n)) return false;
  if (n > limits_->maxBytesLength) return Fail("a byte string is too long");
  const uint8_t* p;
  if (!take(n, p)) return false;
  b.assign(p, p + n);
  return true;
}
bool Reader::vec3(Vec3& v) {
  // Filled in a temporary, so a vector that breaks off after x or y never reaches the caller half
  // read.
  Vec3 t;
  if (!f32(t.x) || !f32(t.y) || !f32(t.z)) return false;
  v = t;
  return true;
}
bool Reader::quat(Quat& q) {
  Quat t;
  if (!f32(t.x) || !f32(t.y) || !f32(t.z) || !f32(t.w)) return false;
  q = t;
  return true;
}

bool Reader::value(Value& v, int depth) {
  uint8_t tag;
  if (!u8(tag)) return false;
  // The tag comes from the message and may match no case. The switch has no default, so an unknown
  // tag falls through to the failure at the end.
  switch (Type(tag)) {
    case Type::Null: v = Value(); return true;
    case Type::Bool: {
      bool b;
      if (!boolean(b)) return false;
      v = Value(b);
      return true;
    }
    case Type::Int32: {
      int32_t i;
      if (!i32(i)) return false;
      v = Value(i);
      return true;
    }
    case Type::Int64: {
      int64_t i;
      if (!i64(i)) return false;
      v = Value(i);
      return true;
    }
    case Type::Float: {
      float f;
      if (!f32(f)) return false;
      v = Value(f);
      return true;
    }
    case Type::Double: {
      double d;
      if (!f64(d)) return false;
      v = Value(d);
      return true;
    }
    case Type::String: {
      std::string s;
      if (!str(s)) return false;
      v = Value(std::move(s));
      return true;
    }
    case Type::Vec3: {
      Vec3 x;
      if (!vec3(x)) return false;
      v = Value(x);
      return true;
    }
    case Type::Quat: {
      Quat q;
      if (!quat(q)) return false;
      v = Value(q);
      return true;
    }
    case Type::Bytes: {
      Bytes b;
      if (!bytes(b)) return false;
      v = Value(std::move(b));
      return true;
    }
    case Type::Array: {
      if (depth >= limits_->maxDepth) return Fail("values are nested too deeply");
      uint32_t n;
      if (!varint(n)) return false;
      if (n > limits_->maxCount) return Fail("an array has too many elements");
      // Every element takes at least one byte: a count beyond the rest is a lie.
      if (n > remaining()) return Fail("the message is truncated");
      Array a;
      // Reserving is reasonable only after the checks above, which keep n within both the limit
      // and the bytes that remain.
      a.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        Value e;
        if (!value(e, depth + 1)) return false;
        a.push_back(std::move(e));
      }
      v = Value(std::move(a));
      return true;
    }
    case Type::Map: {
      if (depth >= limits_->maxDepth) return Fail("values are nested too deeply");
      uint32_t n;
      if (!varint(n)) return false;
      if (n > limits_->maxCount) return Fail("a map has too many entries");
      // An entry takes at least two bytes, one for the key's length and one for the value's tag.
      // With 5 bytes left at most 2 entries can follow, so a count of 3 is refused at once.
      // Dividing avoids the overflow that doubling n could bring.
      if (n > remaining() / 2) return Fail("the message is truncated");
      Map m;
      for (uint32_t i = 0; i < n; ++i) {
        std::string k;
        Value e;
        if (!str(k) || !value(e, depth + 1)) return false;
        // emplace doesn't replace an existing key, so a repeat is reported instead of silently
        // losing one of the two values.
        if (!m.emplace(std::move(k), std::move(e)).second) return Fail("a map repeats a key");
      }
      v = Value(std::move(m));
      return true;
    }
  }
  return Fail("unknown value type " + std::to_string(tag));
}

// Failure gives an empty result. Success always has at least the tag byte, so the two can be told
// apart even without an error string.
Bytes EncodeValue(const Value& v, std::string* error) {
  Writer w;
  w.value(v);
  if (!w.ok()) {
    if (error) *error = w.error();
    return {};
  }
  return w.Take();
}

// out is assigned only once the whole span has been read as exactly one value; on failure it keeps
// what it had.
bool DecodeValue(std::span<const uint8_t> data, Value& out, std::string* error) {
  Reader r(data);
  Value v;
  if (!r.value(v)) {
    if (error) *error = r.error();
    return false;
  }
  if (!r.atEnd()) {
    if (error) *error = "bytes left after the value";
    return false;
  }
  out = std::move(v);
  return true;
}

}  // namespace net
