#pragma once
// Message sizes both transports and both sides agree on. A client refuses to
// send anything larger than kMaxClientMessageBytes; the service never sends
// anything larger than kMaxServerMessageBytes (a room list, a join snapshot)
// and bounds what it keeps so that nothing it must send can grow past it.
#include <cstddef>

namespace net {

// One client message: a call, a stream, an event, a property write, a join.
inline constexpr size_t kMaxClientMessageBytes = 64 * 1024;
// The largest message of the protocol; the codec refuses anything larger.
inline constexpr size_t kMaxServerMessageBytes = 1024 * 1024;
// What ENet must let through on either side: the largest message whole.
inline constexpr size_t kMaxPacketBytes = kMaxServerMessageBytes;

static_assert(kMaxClientMessageBytes <= kMaxServerMessageBytes);

}  // namespace net
