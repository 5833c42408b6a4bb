#pragma once
// What a room keeps for late joiners: creations and buffered calls, in send
// order. Bounded fairly: a sender's records are capped per view and method and
// in bytes; a full room makes space from the largest holder's oldest calls, so
// a flood only ever evicts its own. Every operation is logarithmic or better.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/Value.h"

namespace net {

struct RoomBufferBounds {
  size_t callsPerKey = 512;          // records of one view, method and sender
  size_t records = 20000;            // all records of the room
  size_t roomBytes = 16 << 20;       // all records of the room
  size_t senderBytes = 1 << 20;      // what one sender has in the room
};

class RoomBuffer {
 public:
  enum class Kind { Creation, Call };
  struct Record {
    Kind kind = Kind::Call;
    int32_t viewId = 0;
    std::string method;
    int sender = 0;
    bool othersOnly = false;
    Bytes encoded;     // what a late joiner gets (creations are rebuilt from the object)
    size_t bytes = 0;  // counted against the bounds
  };
  enum class Added { Kept, EvictedOwn, EvictedLargest, Refused };

  explicit RoomBuffer(RoomBufferBounds bounds = {}) : bounds_(bounds) {}

  // Keeps a record, making room from the same sender's oldest calls when a bound is hit.
  // A creation is never evicted; a record is refused when its sender has no calls left
  // to give up. `seq` is 0 when refused.
  Added Add(Record rec, uint64_t& seq);
  void Remove(uint64_t seq);
  // Drops the calls of one view, method and sender (a replace-latest call's predecessor).
  void RemoveCalls(int32_t viewId, const std::string& method, int sender);
  // Drops the oldest calls of one view, method and sender until at most `keep` are left.
  void KeepNewestCalls(int32_t viewId, const std::string& method, int sender, size_t keep);
  void RemoveCallsOf(int32_t viewId);
  void Clear();

  const std::map<uint64_t, Record>& records() const { return records_; }
  size_t size() const { return records_.size(); }
  size_t bytes() const { return bytes_; }
  size_t senderBytes(int sender) const;

 private:
  struct Key {
    int32_t viewId;
    int sender;
    std::string method;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<std::string>()(k.method) ^ (size_t(uint32_t(k.viewId)) * 0x9E3779B97F4A7C15ull) ^ size_t(k.sender);
    }
  };
  struct Sender {
    size_t bytes = 0;
    std::set<uint64_t> calls;  // its calls, oldest first
  };
  bool EvictOldestOf(int sender);
  int LargestWithCalls() const;  // 0: nobody has calls
  void Erase(std::map<uint64_t, Record>::iterator it);

  RoomBufferBounds bounds_;
  std::map<uint64_t, Record> records_;
  std::unordered_map<Key, std::deque<uint64_t>, KeyHash> byKey_;
  std::unordered_map<int32_t, std::vector<Key>> keysOfView_;
  std::unordered_map<int, Sender> senders_;
  std::set<std::pair<size_t, int>> bySize_;  // (bytes, sender)
  size_t bytes_ = 0;
  uint64_t nextSeq_ = 1;
};

}  // namespace net
