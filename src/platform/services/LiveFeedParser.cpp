/*
 * Turns one line of a viewer feed into a LiveFeedEvent, or into a reason for refusing it. A line
 * passes its size limit and UTF-8 check before the JSON parse, then the kind picks which members
 * are read. Reader does the member checks and writes the reason into the caller's error text, so a
 * check that returns false ends the parse at once. Nothing is kept between calls.
 */
#include "platform/services/LiveFeedParser.h"

#include <cmath>

#include "platform/backend/Utf8.h"
#include "platform/engine/Json.h"

namespace services {

namespace {

using Json = engine::Json;
using Kind = LiveFeedEvent::Kind;

// Counts characters by skipping UTF-8 continuation bytes (10xxxxxx), so "é", stored as C3 A9,
// counts as 1. The text must have passed IsUtf8 first.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Tab and newline count as control characters too. Bytes of multi-byte characters are 0x80 or
// above, so they do not match.
bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Holds references to the parsed object and the error text, so it must not outlive either. An
// optional member that is absent succeeds and leaves `out` as it was; callers set their default
// beforehand.
struct Reader {
  const Json& j;
  std::string& error;

  // A text member: present when `required`, a string, UTF-8, within `maxChars` characters (and `maxBytes`).
  bool Text(const char* key, std::string& out, bool required, size_t maxChars, size_t maxBytes, bool allowEmpty = false) {
    auto it = j.find(key);
    if (it == j.end()) {
      if (!required) return true;
      error = std::string("\"") + key + "\" is missing";
      return false;
    }
    if (!it->is_string()) {
      error = std::string("\"") + key + "\" is not a text";
      return false;
    }
    const std::string& s = it->get_ref<const std::string&>();
    if (!backend::IsUtf8(s)) {
      error = std::string("\"") + key + "\" is not UTF-8";
      return false;
    }
    // Both limits apply. An id has 64 for each, so 33 two-byte characters (66 bytes) are refused;
    // a nickname may take 64 characters in up to 256 bytes.
    if ((s.empty() && !allowEmpty) || s.size() > maxBytes || CharCount(s) > maxChars) {
      error = std::string("\"") + key + "\" must have 1 to " + std::to_string(maxChars) + " characters";
      return false;
    }
    if (HasControl(s)) {
      error = std::string("\"") + key + "\" holds a control character";
      return false;
    }
    out = s;
    return true;
  }

  bool Integer(const char* key, int64_t& out, bool required, int64_t lo, int64_t hi) {
    auto it = j.find(key);
    if (it == j.end()) {
      if (!required) return true;
      error = std::string("\"") + key + "\" is missing";
      return false;
    }
    // A number written with a fraction, such as 3.0, is parsed as floating point and refused here.
    if (!it->is_number_integer()) {
      error = std::string("\"") + key + "\" is not a whole number";
      return false;
    }
    // An unsigned value above INT64_MAX is clamped rather than cast, which could turn it negative.
    // The clamped value then fails the upper bound like other large numbers.
    int64_t v = it->is_number_unsigned() ? (it->get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(it->get<uint64_t>()))
                                         : it->get<int64_t>();
    if (v < lo || v > hi) {
      error = std::string("\"") + key + "\" must be from " + std::to_string(lo) + " to " + std::to_string(hi);
      return false;
    }
    out = v;
    return true;
  }

  // An absent or empty name both mean no picture and pass; any other text must be a plain PNG file
  // name.
  bool Picture(const char* key, std::string& out) {
    std::string s;
    if (!Text(key, s, false, LiveFeedParser::kMaxIdBytes, LiveFeedParser::kMaxIdBytes, true)) return false;
    if (!s.empty() && !LiveFeedParser::IsPictureName(s)) {
      error = std::string("\"") + key + "\" is not a picture name of the feed";
      return false;
    }
    out = s;
    return true;
  }
};

// The match is exact, including case; `k` is unchanged when nothing matches.
bool KindOf(const std::string& s, Kind& k) {
  static const std::pair<const char*, Kind> kinds[] = {{"join", Kind::Join},   {"like", Kind::Like},
                                                       {"comment", Kind::Comment}, {"gift", Kind::Gift},
                                                       {"streak_end", Kind::StreakEnd}, {"disconnect", Kind::Disconnect}};
  for (auto& [name, kind] : kinds)
    if (s == name) {
      k = kind;
      return true;
    }
  return false;
}

}  // namespace

// The name becomes part of an address in SocketLiveFeed, so separators, escapes and ".." must not
// get through. "a.png" passes; "a..png" and "x/a.png" do not.
bool LiveFeedParser::IsPictureName(std::string_view name) {
  if (name.empty() || name.size() > kMaxIdBytes || name.front() == '.') return false;
  // The length test comes first because size() - 4 would wrap around for shorter names.
  if (name.size() < 5 || name.substr(name.size() - 4) != ".png") return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.';
    if (!ok) return false;
  }
  return name.find("..") == std::string_view::npos;
}

// The event is built in a local and moved to `out` at the end, so a refused line leaves `out`
// untouched. Members that the kind does not use are ignored.
bool LiveFeedParser::Parse(std::string_view line, LiveFeedEvent& out, std::string& error) {
  if (line.size() > kMaxLineBytes) {
    error = "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes";
    return false;
  }
  if (!backend::IsUtf8(line)) {
    error = "the line is not UTF-8";
    return false;
  }
  Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the line is not a JSON object";
    return false;
  }
  Reader r{j, error};
  LiveFeedEvent e;
  std::string type;
  if (!r.Text("type", type, true, 32, 32)) return false;
  if (!KindOf(type, e.kind)) {
    error = "unknown kind \"" + type + "\"";
    return false;
  }
  // The time is optional and stays 0 when absent.
  if (auto it = j.find("t"); it != j.end()) {
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0 ||
        it->get<double>() > kMaxTime) {
      error = "\"t\" must be a time from 0 to " + std::to_string(int(kMaxTime)) + " seconds";
      return false;
    }
    e.time = it->get<double>();
  }
  auto user = [&](bool nickname) {
    if (!r.Text("user", e.user, true, kMaxIdBytes, kMaxIdBytes)) return false;
    if (!r.Text("nickname", e.nickname, false, kMaxNameChars, kMaxNameChars * 4)) return false;
    // Only an absent nickname gets here empty, since Text refuses one written as "". The user id
    // then stands in for it.
    if (e.nickname.empty()) e.nickname = e.user;
    return r.Picture("avatar", e.avatar);
  };
  int64_t v = 0;
  switch (e.kind) {
    case Kind::Join:
      if (!user(true)) return false;
      break;
    case Kind::Like:
      if (!user(true) || !r.Integer("count", v, true, 1, kMaxLikeCount)) return false;
      e.count = v;
      break;
    case Kind::Comment:
      if (!user(true) || !r.Text("text", e.text, true, kMaxCommentChars, kMaxCommentChars * 4)) return false;
      break;
    case Kind::Gift:
      if (!user(true) || !r.Text("streak", e.streak, true, kMaxIdBytes, kMaxIdBytes)) return false;
      if (!r.Integer("amount", v, true, 1, kMaxAmount)) return false;
      // The range check has already capped the value at 100000, so the cast to int loses nothing.
      e.amount = int(v);
      if (!r.Integer("cost", v, true, 1, kMaxCost)) return false;
      e.cost = int(v);
      if (!r.Picture("picture", e.picture)) return false;
      break;
    case Kind::StreakEnd:
      if (!r.Text("streak", e.streak, true, kMaxIdBytes, kMaxIdBytes)) return false;
      // An absent amount leaves v at 0, which Deliver reads as "keep the streak's amount". A
      // written 0 is refused because the lowest accepted value is 1.
      v = 0;
      if (!r.Integer("amount", v, false, 1, kMaxAmount)) return false;
      e.amount = int(v);
      break;
    case Kind::Disconnect:
      break;
  }
  out = std::move(e);
  return true;
}

}  // namespace services
