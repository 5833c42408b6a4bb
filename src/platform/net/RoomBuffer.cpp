/*
 * Stores a room's records in one ordered map and keeps indexes by key, by view, by sender and by
 * size in step with it. Add evicts calls until the new record fits and only then enters it
 * everywhere. Remove takes a call out of the key indexes and hands over to Erase, which settles
 * the byte counts. Sequence numbers only grow, so the order of the map is the order of sending.
 */
#include "platform/net/RoomBuffer.h"

#include <algorithm>

namespace net {

size_t RoomBuffer::senderBytes(int sender) const {
  auto it = senders_.find(sender);
  return it == senders_.end() ? 0 : it->second.bytes;
}

// Walks from the most bytes down and skips senders that hold only creations, since those cannot be
// evicted.
int RoomBuffer::LargestWithCalls() const {
  for (auto it = bySize_.rbegin(); it != bySize_.rend(); ++it) {
    auto s = senders_.find(it->second);
    if (s != senders_.end() && !s->second.calls.empty()) return it->second;
  }
  return 0;
}

bool RoomBuffer::EvictOldestOf(int sender) {
  auto s = senders_.find(sender);
  if (s == senders_.end() || s->second.calls.empty()) return false;
  Remove(*s->second.calls.begin());
  return true;
}

RoomBuffer::Added RoomBuffer::Add(Record rec, uint64_t& seq) {
  seq = 0;
  Added result = Added::Kept;
  // A record larger than a whole bound can never fit, so it is refused before anything is evicted
  // for it.
  if (rec.bytes > bounds_.senderBytes || rec.bytes > bounds_.roomBytes) return Added::Refused;
  if (rec.kind == Kind::Call) {
    auto k = byKey_.find(Key{rec.viewId, rec.sender, rec.method});
    // With the default of 512, the 513th call of one key pushes out the first.
    if (k != byKey_.end() && k->second.size() >= bounds_.callsPerKey) {
      Remove(k->second.front());
      result = Added::EvictedOwn;
    }
  }
  // A sender over its own share gives up its own oldest calls.
  while (senderBytes(rec.sender) + rec.bytes > bounds_.senderBytes) {
    if (!EvictOldestOf(rec.sender)) return Added::Refused;
    result = Added::EvictedOwn;
  }
  // A full room takes from whoever holds the most: a flood pays for itself, and a small
  // sender's records are never what makes room for a big one's.
  while (records_.size() >= bounds_.records || bytes_ + rec.bytes > bounds_.roomBytes) {
    int biggest = LargestWithCalls();
    if (!biggest && !EvictOldestOf(rec.sender)) return Added::Refused;
    if (biggest) EvictOldestOf(biggest);
    result = biggest == rec.sender || !biggest ? Added::EvictedOwn : Added::EvictedLargest;
  }
  seq = nextSeq_++;
  Sender& s = senders_[rec.sender];
  // The set sorts by byte count, so the old pair goes before the count changes. For a new sender
  // this erases nothing.
  bySize_.erase({s.bytes, rec.sender});
  s.bytes += rec.bytes;
  bySize_.insert({s.bytes, rec.sender});
  bytes_ += rec.bytes;
  if (rec.kind == Kind::Call) {
    s.calls.insert(seq);
    Key key{rec.viewId, rec.sender, rec.method};
    auto [it, fresh] = byKey_.try_emplace(key);
    // A key is listed under its view only when it is new to byKey_, so keysOfView_ holds no
    // duplicates.
    if (fresh) keysOfView_[rec.viewId].push_back(key);
    it->second.push_back(seq);
  }
  records_.emplace(seq, std::move(rec));
  return result;
}

// Leaves byKey_ and keysOfView_ to the caller. The record goes last, because rec refers into it.
void RoomBuffer::Erase(std::map<uint64_t, Record>::iterator it) {
  Record& rec = it->second;
  auto s = senders_.find(rec.sender);
  if (s != senders_.end()) {
    bySize_.erase({s->second.bytes, rec.sender});
    s->second.bytes -= rec.bytes;
    if (s->second.bytes) bySize_.insert({s->second.bytes, rec.sender});
    s->second.calls.erase(it->first);
    if (s->second.bytes == 0 && s->second.calls.empty()) senders_.erase(s);
  }
  bytes_ -= rec.bytes;
  records_.erase(it);
}

void RoomBuffer::Remove(uint64_t seq) {
  auto it = records_.find(seq);
  if (it == records_.end()) return;
  if (it->second.kind == Kind::Call) {
    Key key{it->second.viewId, it->second.sender, it->second.method};
    auto k = byKey_.find(key);
    if (k != byKey_.end()) {
      auto& q = k->second;
      // Nearly always the oldest (a bound) or the only one (replace-latest).
      if (!q.empty() && q.front() == seq)
        q.pop_front();
      else
        q.erase(std::remove(q.begin(), q.end(), seq), q.end());
      if (q.empty()) {
        byKey_.erase(k);
        auto v = keysOfView_.find(key.viewId);
        if (v != keysOfView_.end()) {
          std::erase(v->second, key);
          if (v->second.empty()) keysOfView_.erase(v);
        }
      }
    }
  }
  Erase(it);
}

void RoomBuffer::RemoveCalls(int32_t viewId, const std::string& method, int sender) {
  auto k = byKey_.find(Key{viewId, sender, method});
  if (k == byKey_.end()) return;
  // A copy, because Remove shrinks the queue and erases it with its last entry.
  std::deque<uint64_t> seqs = k->second;
  for (uint64_t seq : seqs) Remove(seq);
}

void RoomBuffer::KeepNewestCalls(int32_t viewId, const std::string& method, int sender, size_t keep) {
  auto k = byKey_.find(Key{viewId, sender, method});
  if (k == byKey_.end() || k->second.size() <= keep) return;
  // With 5 calls queued and keep at 2, this takes the 3 oldest.
  std::vector<uint64_t> old(k->second.begin(), k->second.end() - long(keep));
  for (uint64_t seq : old) Remove(seq);
}

void RoomBuffer::RemoveCallsOf(int32_t viewId) {
  auto v = keysOfView_.find(viewId);
  if (v == keysOfView_.end()) return;
  // Lists and queues are taken out whole, so the records can go straight to Erase without a key
  // search for each call.
  std::vector<Key> keys = std::move(v->second);
  keysOfView_.erase(v);
  for (auto& key : keys) {
    auto k = byKey_.find(key);
    if (k == byKey_.end()) continue;
    std::deque<uint64_t> seqs = std::move(k->second);
    byKey_.erase(k);
    for (uint64_t seq : seqs)
      if (auto it = records_.find(seq); it != records_.end()) Erase(it);
  }
}

void RoomBuffer::Clear() {
  bySize_.clear();
  records_.clear();
  byKey_.clear();
  keysOfView_.clear();
  senders_.clear();
  // nextSeq_ is left alone, so a number handed out before the clear is not used again.
  bytes_ = 0;
}

}  // namespace net
