#pragma once
// One line of a viewer feed: a JSON object with a time and a kind. The same
// lines come from a feed file and from the viewers tool's websocket, and
// each is checked here, where it enters: known kinds, the right types,
// well-formed UTF-8, bounded texts, sensible counts and costs, picture names
// that are plain file names.
//
//   {"t": 1.5, "type": "join", "user": "anna", "nickname": "Anna", "avatar": "anna.png"}
//   {"t": 2, "type": "like", "user": "anna", "count": 15}
//   {"t": 3, "type": "comment", "user": "anna", "nickname": "Anna", "text": "hi"}
//   {"t": 4, "type": "gift", "user": "bob", "nickname": "Bob", "streak": "s1", "amount": 1,
//    "cost": 5, "picture": "rose.png"}
//   {"t": 6, "type": "streak_end", "streak": "s1", "amount": 3}
//   {"t": 9, "type": "disconnect"}
#include <cstdint>
#include <string>
#include <string_view>

namespace services {

struct LiveFeedEvent {
  enum class Kind { Join, Like, Comment, Gift, StreakEnd, Disconnect };
  Kind kind = Kind::Join;
  double time = 0;  // seconds after the connection opened
  std::string user, nickname, avatar;
  int64_t count = 0;  // likes
  std::string text;   // comment
  std::string streak;
  int amount = 0;  // gift: the streak's amount so far; streak end: its final amount (0: as it stands)
  int cost = 0;    // diamonds
  std::string picture;
};

class LiveFeedParser {
 public:
  LiveFeedParser() = delete;

  static constexpr size_t kMaxLineBytes = 4096;
  static constexpr size_t kMaxIdBytes = 64;
  static constexpr size_t kMaxNameChars = 64;
  static constexpr size_t kMaxCommentChars = 300;
  static constexpr int64_t kMaxLikeCount = 1000000;
  static constexpr int kMaxAmount = 100000;
  static constexpr int kMaxCost = 100000;
  static constexpr double kMaxTime = 24 * 3600;

  // False with the reason when the line is not a well-formed event.
  static bool Parse(std::string_view line, LiveFeedEvent& out, std::string& error);
  // A picture name a feed may serve: letters, digits, "_", "-" and ".", not
  // starting with ".", ending in ".png", at most 64 bytes.
  static bool IsPictureName(std::string_view name);
};

}  // namespace services
