// The one codec: values and messages round-trip; anything malformed is refused, never trusted.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/net/Protocol.h"

using namespace net;

namespace {

// Wraps the number 1 in as many arrays as depth says: Nested(2) is an array holding an array
// holding 1.
Value Nested(int depth) {
  Value v(int32_t(1));
  for (int i = 0; i < depth; ++i) v = Value(Array{v});
  return v;
}

}  // namespace

TEST(Codec, EveryKindOfValueRoundTrips) {
  // The edges are here on purpose: null, empty text, an empty inner array, bytes 0 and 255, text
  // beyond ASCII and an integer too big for 32 bits.
  const std::vector<Value> values = {
      Value(), Value(true), Value(false), Value(int32_t(-7)), Value(int64_t(1) << 40), Value(2.5f), Value(-1e300),
      Value("text"), Value("Подключение..."), Value(""), Value(Vec3(1, -2, 3.5f)), Value(Quat(0.5f, 0.5f, 0.5f, 0.5f)),
      Value(Bytes{0, 255, 7}), Value(Array{Value(1), Value("a"), Value(Array{})}),
      Value(Map{{"a", Value(1)}, {"b", Value(Map{{"c", Value()}})}}), Value(std::vector<int>{1, 2, 3})};
  for (auto& v : values) {
    std::string err;
    Bytes b = EncodeValue(v, &err);
    ASSERT_TRUE(err.empty()) << err;
    Value back;
    ASSERT_TRUE(DecodeValue(b, back, &err)) << v.ToString() << ": " << err;
    EXPECT_EQ(back, v) << v.ToString();
  }
}

TEST(Codec, MalformedValuesAreRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // Numbers are little-endian, so 00 00 C0 7F is the float 0x7FC00000, a NaN. The array count FF
  // FF 03 is a varint for 65535 with no elements behind it. In the five-byte varint the last byte
  // brings 7 bits where only 4 of the 32 are left.
  const std::vector<Case> cases = {
      {"empty", {}},
      {"unknown type", {200}},
      {"bool that is neither", {uint8_t(Type::Bool), 2}},
      {"truncated int", {uint8_t(Type::Int32), 1, 2}},
      {"NaN float", {uint8_t(Type::Float), 0x00, 0x00, 0xC0, 0x7F}},
      {"infinite double", {uint8_t(Type::Double), 0, 0, 0, 0, 0, 0, 0xF0, 0x7F}},
      {"overlong UTF-8", {uint8_t(Type::String), 2, 0xC0, 0xAF}},
      {"UTF-16 surrogate", {uint8_t(Type::String), 3, 0xED, 0xA0, 0x80}},
      {"string longer than the message", {uint8_t(Type::String), 50, 'a'}},
      {"array count beyond the message", {uint8_t(Type::Array), 0xFF, 0xFF, 0x03}},
      {"varint beyond 32 bits", {uint8_t(Type::Bytes), 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {"repeated map key", {uint8_t(Type::Map), 2, 1, 'k', 0, 1, 'k', 0}},
      {"bytes left over", {uint8_t(Type::Null), 0}},
  };
  for (auto& c : cases) {
    Value v;
    std::string err;
    EXPECT_FALSE(DecodeValue(c.bytes, v, &err)) << c.what;
    EXPECT_FALSE(err.empty()) << c.what;
  }
  // Nesting and size bounds hold on both sides.
  std::string err;
  // Sixteen arrays are the most the encoder takes. It reports failure by an empty buffer along
  // with a reason.
  EXPECT_TRUE(EncodeValue(Nested(17), &err).empty());
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(EncodeValue(Nested(16)).empty());
  // Written by hand because the encoder refuses such depth: 41 arrays, each holding the next and
  // the last one empty. Nothing else is wrong with the bytes, so the error has to be about
  // nesting.
  Writer deep;
  deep.u8(uint8_t(Type::Array));
  for (int i = 0; i < 40; ++i) {
    deep.varint(1);
    deep.u8(uint8_t(Type::Array));
  }
  deep.varint(0);
  Value v;
  EXPECT_FALSE(DecodeValue(deep.buffer(), v, &err));
  EXPECT_NE(err.find("nested"), std::string::npos);
  EXPECT_TRUE(EncodeValue(Value(std::string(40000, 'x')), &err).empty());
  EXPECT_TRUE(EncodeValue(Value(std::nanf("")), &err).empty());
  // C3 opens a two-byte UTF-8 character, but 28 cannot continue one.
  EXPECT_TRUE(EncodeValue(Value(std::string("\xC3\x28")), &err).empty());
}

TEST(Codec, MessagesRoundTripAndEveryTruncationFails) {
  proto::Rpc call{1000001, "RPC_TakeDamage", {Value(Vec3(1, 2, 3)), Value(25.0f), Value(), Value(false), Value(1.0f), Value("1-2-0")},
                  Target::AllBuffered, -1, Buffering::ReplaceLatest};
  Bytes b = proto::Encode(call);
  ASSERT_FALSE(b.empty());
  proto::Message back;
  std::string err;
  ASSERT_TRUE(proto::Decode(b, back, &err)) << err;
  auto* r = std::get_if<proto::Rpc>(&back);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->method, "RPC_TakeDamage");
  EXPECT_EQ(r->args, call.args);
  EXPECT_EQ(r->target, Target::AllBuffered);
  EXPECT_EQ(r->buffering, Buffering::ReplaceLatest);
  // The call leaves keep out of its initializer, so it travels as zero.
  EXPECT_EQ(r->keep, 0u);
  // Every proper prefix is tried, from no bytes to one byte short, so no cut may pass for a
  // shorter message.
  for (size_t n = 0; n < b.size(); ++n) {
    proto::Message m;
    EXPECT_FALSE(proto::Decode(std::span<const uint8_t>(b.data(), n), m)) << "prefix " << n;
  }
  Bytes longer = b;
  longer.push_back(0);
  EXPECT_FALSE(proto::Decode(longer, back, &err));
  // An enumeration out of range.
  Bytes bad = b;
  // Counted from the end because the method name and arguments before it vary in length. Nine
  // bytes follow the target, so a field added after it would shift this index.
  bad[bad.size() - 10] = 9;  // the target byte (then toActor, buffering and keep)
  EXPECT_FALSE(proto::Decode(bad, back, &err));
  // A message beyond the bound is refused before it is read.
  Limits small;
  small.maxMessageBytes = 16;
  EXPECT_FALSE(proto::Decode(b, back, &err, small));
  EXPECT_FALSE(proto::Encode(call, b, &err, small));
}

TEST(Codec, RandomBytesNeverCrashTheDecoder) {
  // The fixed seed repeats the same bytes on each run.
  std::mt19937 rng(5);
  int accepted = 0;
  for (int i = 0; i < 20000; ++i) {
    Bytes b(rng() % 64);
    for (auto& x : b) x = uint8_t(rng());
    // Keeping the first byte, the message type, below 50 lets more inputs get past the type check
    // and into the field decoders.
    if (!b.empty()) b[0] = uint8_t(b[0] % 50);
    proto::Message m;
    if (proto::Decode(b, m)) ++accepted;
  }
  // Some inputs must be accepted, or the loop would have exercised nothing but refusals.
  EXPECT_GT(accepted, 0);
}
