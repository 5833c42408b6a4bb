/*
 * Turns messages into bytes and back by walking each struct's io with one of two visitors: Out
 * writes every field it is given, In reads them in the same order. Encode puts the variant index
 * in front as the type byte, and Decode uses that byte to pick a function from kDecoders. Reader
 * and Writer hold the first sign of trouble, so the walk itself returns nothing and success is
 * checked once it has ended. Errors from a walk are then prefixed with the message's name.
 */
#include "platform/net/Protocol.h"

#include <array>
#include <type_traits>

namespace net::proto {

// Pins the border at its two sides: index 23 must be TransferOwnership and index 24 Welcome. A
// client message added without moving kFirstServerMessage stops the build here.
static_assert(std::is_same_v<std::variant_alternative_t<kFirstServerMessage - 1, Message>, TransferOwnership>);
static_assert(std::is_same_v<std::variant_alternative_t<kFirstServerMessage, Message>, Welcome>);
// The index is written as a single byte.
static_assert(std::variant_size_v<Message> < 256);

namespace {

template <class T>
concept IoStruct = requires(T& t, int& dummy) { t.template io<int>(dummy); };

struct Out {
  Writer& w;
  void operator()(bool& v) { w.boolean(v); }
  void operator()(uint8_t& v) { w.u8(v); }
  void operator()(int32_t& v) { w.i32(v); }
  void operator()(uint32_t& v) { w.u32(v); }
  void operator()(double& v) { w.f64(v); }
  void operator()(std::string& v) { w.str(v); }
  void operator()(Bytes& v) { w.bytes(v); }
  void operator()(Vec3& v) { w.vec3(v); }
  void operator()(Quat& v) { w.quat(v); }
  void operator()(Value& v) { w.value(v); }
  void operator()(Props& m) {
    w.varint(uint32_t(m.size()));
    for (auto& [k, v] : m) {
      w.str(k);
      w.value(v);
    }
  }
  // Each element goes back through these overloads, so lists of structs that hold lists themselves
  // need no extra code.
  template <class T>
  void operator()(std::vector<T>& list) {
    w.varint(uint32_t(list.size()));
    for (auto& e : list) (*this)(e);
  }
  template <class T>
    requires requires(T& t, Out& o) { t.io(o); }
  void operator()(T& s) {
    s.io(*this);
  }
  // The count is not used when writing; it is in the signature so that one io body fits both Out
  // and In.
  template <class E>
  void en(E& e, uint8_t) {
    w.u8(uint8_t(e));
  }
};

struct In {
  Reader& r;
  void operator()(bool& v) { r.boolean(v); }
  void operator()(uint8_t& v) { r.u8(v); }
  void operator()(int32_t& v) { r.i32(v); }
  void operator()(uint32_t& v) { r.u32(v); }
  void operator()(double& v) { r.f64(v); }
  void operator()(std::string& v) { r.str(v); }
  void operator()(Bytes& v) { r.bytes(v); }
  void operator()(Vec3& v) { r.vec3(v); }
  void operator()(Quat& v) { r.quat(v); }
  void operator()(Value& v) { r.value(v); }
  void operator()(Props& m) {
    uint32_t n = 0;
    if (!r.varint(n)) return;
    // Bounds the count before the loop trusts it, allowing for two bytes per entry, one for the
    // key and one for the value: with 9 bytes left, 4 entries pass and 5 fail.
    if (n > r.limits().maxCount || n > r.remaining() / 2) {
      r.Fail("a property table is too large for the message");
      return;
    }
    m.clear();
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      std::string k;
      Value v;
      if (!r.str(k) || !r.value(v)) return;
      // emplace keeps the first entry when a key comes twice, so the repeat is made an error
      // instead of being dropped silently.
      if (!m.emplace(std::move(k), std::move(v)).second) {
        r.Fail("a property table repeats a key");
        return;
      }
    }
  }
  template <class T>
  void operator()(std::vector<T>& list) {
    uint32_t n = 0;
    if (!r.varint(n)) return;
    // Must come before reserve, or a short message could claim a huge count and make it allocate
    // for that. An element is taken to need at least one byte: with 10 bytes left, a count of 11
    // fails.
    if (n > r.limits().maxCount || n > r.remaining()) {
      r.Fail("a list is too long for the message");
      return;
    }
    list.clear();
    list.reserve(n);
    for (uint32_t i = 0; i < n && r.ok(); ++i) {
      T e{};
      (*this)(e);
      list.push_back(std::move(e));
    }
  }
  template <class T>
    requires requires(T& t, In& i) { t.io(i); }
  void operator()(T& s) {
    s.io(*this);
  }
  // Reads into a plain byte and converts after the range check, so e keeps its old value on
  // failure. With a count of 6, 5 passes and 6 is refused.
  template <class E>
  void en(E& e, uint8_t count) {
    uint8_t v = 0;
    if (!r.u8(v)) return;
    if (v >= count) {
      r.Fail("an enumeration value is out of range");
      return;
    }
    e = E(v);
  }
};

// Fills a fresh message and moves it to out after every field was read, so a failed read leaves
// out as it was.
template <size_t I>
bool DecodeAlt(Reader& r, Message& out) {
  std::variant_alternative_t<I, Message> m{};
  In in{r};
  m.io(in);
  if (!r.ok()) return false;
  out = std::move(m);
  return true;
}

template <size_t... I>
constexpr auto MakeDecoders(std::index_sequence<I...>) {
  return std::array<bool (*)(Reader&, Message&), sizeof...(I)>{&DecodeAlt<I>...};
}
constexpr auto kDecoders = MakeDecoders(std::make_index_sequence<std::variant_size_v<Message>>{});

// Kept in the order of Message by hand. The assert below compares the number of names, not their
// order, so a new name goes at its message's own position.
const char* const kNames[] = {
    "Hello", "Goodbye", "Ping", "JoinLobby", "LeaveLobby", "CreateRoom", "JoinRoom", "JoinRandom", "JoinOrCreate",
    "JoinRandomOrCreate", "Rejoin", "LeaveRoom", "SetRoomProps", "SetPlayerProps", "SetRoomFlags", "SetNickname",
    "Instantiate", "Destroy", "DestroyPlayerObjects", "DestroyAll", "Rpc", "Stream", "RaiseEvent",
    "TransferOwnership", "Welcome", "Pong", "LobbyJoined", "RoomList", "OpFailed", "RoomJoined", "RoomLeft",
    "PlayerJoined", "PlayerLeft", "MasterChanged", "RoomPropsChanged", "PlayerPropsChanged", "RoomFlagsChanged",
    "PropsResult", "Instantiated", "Destroyed", "PlayerObjectsDestroyed", "AllDestroyed", "RpcCall", "StreamData",
    "EventData", "OwnerChanged", "OwnershipRefused", "Refused", "Kick", "BufferedCall"};
static_assert(sizeof(kNames) / sizeof(kNames[0]) == std::variant_size_v<Message>);

}  // namespace

const char* MessageName(size_t index) { return index < std::size(kNames) ? kNames[index] : "?"; }

bool Encode(const Message& m, Bytes& out, std::string* error, const Limits& limits) {
  Writer w(limits);
  // Written into out's storage: no allocation when it is already large enough.
  w.buffer() = std::move(out);
  w.buffer().clear();
  w.u8(uint8_t(m.index()));
  std::visit(
      [&](const auto& msg) {
        Out o{w};
        // io takes its fields by non-const reference because In assigns through the same body; Out
        // just passes them to the Writer.
        const_cast<std::decay_t<decltype(msg)>&>(msg).io(o);
      },
      m);
  if (w.ok() && w.size() > limits.maxMessageBytes) w.Fail("the message is larger than " + std::to_string(limits.maxMessageBytes) + " bytes");
  if (!w.ok()) {
    // out gave its storage to the writer and does not get it back on this path, so a caller cannot
    // count on its earlier contents after a failure.
    if (error) *error = std::string(MessageName(m.index())) + ": " + w.error();
    return false;
  }
  out = w.Take();
  return true;
}

// Ignores the result; a caller that must know of a refusal uses the other overload.
Bytes Encode(const Message& m) {
  Bytes b;
  Encode(m, b);
  return b;
}

bool Decode(std::span<const uint8_t> data, Message& out, std::string* error, const Limits& limits) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  if (data.empty()) return fail("an empty message");
  if (data.size() > limits.maxMessageBytes) return fail("the message is larger than " + std::to_string(limits.maxMessageBytes) + " bytes");
  size_t type = data[0];
  // type indexes the table below. With 50 messages, 0 to 49 pass.
  if (type >= kDecoders.size()) return fail("unknown message type " + std::to_string(type));
  Reader r(data.subspan(1), limits);
  if (!kDecoders[type](r, out)) return fail(std::string(MessageName(type)) + ": " + r.error());
  // out has been replaced by now, so it can hold a new message even though the result is false.
  if (!r.atEnd()) return fail(std::string(MessageName(type)) + ": " + std::to_string(r.remaining()) + " bytes left over");
  return true;
}

bool IsReliable(const Message& m) {
  if (std::holds_alternative<Stream>(m) || std::holds_alternative<StreamData>(m)) return false;
  if (auto* e = std::get_if<RaiseEvent>(&m)) return e->reliable;
  return true;
}

}  // namespace net::proto
