#pragma once
// What one UDP packet carries between a client and the roomserver: one or more
// messages, each after its length as a LEB128 varint. Whatever goes to one peer
// in one round travels in as few packets as ENet needs.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/net/Value.h"

namespace net::batch {

// Past this a reliable batch is sent at once; one message may still be larger alone.
inline constexpr size_t kReliableBytes = 32 * 1024;
// Unreliable batches stay within one datagram: a lost fragment would lose them all.
inline constexpr size_t kUnreliableBytes = 1100;

inline void Append(Bytes& batch, const uint8_t* data, size_t n) {
  size_t v = n;
  do {
    uint8_t b = uint8_t(v & 0x7F);
    v >>= 7;
    batch.push_back(v ? uint8_t(b | 0x80) : b);
  } while (v);
  batch.insert(batch.end(), data, data + n);
}

// Calls each(span) for every message; false at a malformed length (what came before was taken).
template <class F>
bool Split(std::span<const uint8_t> batch, F&& each) {
  size_t pos = 0;
  while (pos < batch.size()) {
    uint64_t n = 0;
    int shift = 0;
    bool done = false;
    while (pos < batch.size() && shift < 35) {
      uint8_t b = batch[pos++];
      n |= uint64_t(b & 0x7F) << shift;
      shift += 7;
      if (!(b & 0x80)) {
        done = true;
        break;
      }
    }
    if (!done || n == 0 || n > batch.size() - pos) return false;
    each(batch.subspan(pos, size_t(n)));
    pos += size_t(n);
  }
  return true;
}

}  // namespace net::batch
