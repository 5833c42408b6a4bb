/*
 * Single lines of feed text are parsed into events or refused with a reason. A table of rows
 * covers both outcomes: a good line has to pass, and a bad one has to fail with an error
 * containing the expected words. A second test looks at the event itself, to see that the values
 * land in their fields and that a missing nickname is filled in.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/services/LiveFeedParser.h"

namespace {

using services::LiveFeedEvent;
using services::LiveFeedParser;
using Kind = LiveFeedEvent::Kind;

// The line is a plain pointer, so the strings built at run time must live as long as the table
// that points into them.
struct Row {
  const char* line;
  bool ok;
  const char* errorPart;  // for a refused line
};

TEST(LiveFeedParserTest, GoodLinesPassAndBadOnesAreRefusedWithTheReason) {
  // One 65-letter user name, used below as a name that is too long.
  const std::string longName(65, 'a');
  const std::string longComment = std::string(R"({"type":"comment","user":"a","text":")") + std::string(301, 'x') + "\"}";
  // These 300 letters take two bytes each, 600 in all, and pass, while 301 plain letters are
  // refused. The text limit therefore counts characters and not bytes.
  const std::string cyrillic300 = [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "ж";
    return std::string(R"({"type":"comment","user":"a","text":")") + s + "\"}";
  }();
  // 0xC3 opens a two-byte sequence, but 0x28 is an ordinary bracket and cannot continue it, so the
  // text is not UTF-8.
  const std::string broken = std::string(R"({"type":"comment","user":"a","text":"bad )") + "\xC3\x28" + "\"}";
  // Apart from its padding this is a good join line, so its length is what gets it refused.
  const std::string huge = R"({"type":"join","user":"a","pad":")" + std::string(5000, ' ') + "\"}";
  const std::string idTooLong = R"({"type":"join","user":")" + longName + "\"}";
  // Good lines come first, then the refused ones. A streak_end may carry an amount or leave it
  // out. Numbers are checked for kind and then for range: 1.5 and "15" are not whole numbers,
  // while 0 is whole but too small. The count 18446744073709551615 is the largest unsigned 64-bit
  // value and would turn into -1 in a signed one; it has to be refused as out of range.
  const Row rows[] = {
      {R"({"t":1.5,"type":"join","user":"anna","nickname":"Anna","avatar":"anna.png"})", true, ""},
      {R"({"t":2,"type":"like","user":"anna","count":15})", true, ""},
      {R"({"type":"comment","user":"anna","text":"привет"})", true, ""},
      {cyrillic300.c_str(), true, ""},
      {R"({"type":"gift","user":"bob","streak":"s1","amount":1,"cost":5,"picture":"rose.png"})", true, ""},
      {R"({"type":"streak_end","streak":"s1","amount":3})", true, ""},
      {R"({"type":"streak_end","streak":"s1"})", true, ""},
      {R"({"type":"disconnect"})", true, ""},
      {"not json", false, "not a JSON object"},
      {"[1,2]", false, "not a JSON object"},
      {R"({"type":"dance","user":"a"})", false, "unknown kind"},
      {R"({"user":"a"})", false, "\"type\" is missing"},
      {R"({"type":7})", false, "\"type\" is not a text"},
      {R"({"type":"join"})", false, "\"user\" is missing"},
      {R"({"type":"join","user":""})", false, "\"user\" must have"},
      {idTooLong.c_str(), false, "\"user\" must have"},
      {R"({"type":"join","user":"a\nb"})", false, "control character"},
      {R"({"type":"join","user":"a","t":-1})", false, "\"t\" must be"},
      {R"({"type":"join","user":"a","t":"soon"})", false, "\"t\" must be"},
      {R"({"type":"join","user":"a","t":1e9})", false, "\"t\" must be"},
      {R"({"type":"like","user":"a","count":0})", false, "\"count\" must be from 1"},
      {R"({"type":"like","user":"a","count":1.5})", false, "\"count\" is not a whole number"},
      {R"({"type":"like","user":"a","count":"15"})", false, "\"count\" is not a whole number"},
      {R"({"type":"like","user":"a","count":18446744073709551615})", false, "\"count\" must be from 1"},
      {longComment.c_str(), false, "\"text\" must have"},
      {broken.c_str(), false, "not UTF-8"},
      {R"({"type":"gift","user":"b","streak":"s","amount":0,"cost":5})", false, "\"amount\" must be from 1"},
      {R"({"type":"gift","user":"b","streak":"s","amount":1,"cost":-5})", false, "\"cost\" must be from 1"},
      {R"({"type":"gift","user":"b","streak":"s","amount":1,"cost":100001})", false, "\"cost\" must be from 1"},
      {R"({"type":"gift","user":"b","amount":1,"cost":5})", false, "\"streak\" is missing"},
      {R"({"type":"gift","user":"b","streak":"s","amount":1,"cost":5,"picture":"../etc/passwd"})", false,
       "not a picture name"},
      {R"({"type":"gift","user":"b","streak":"s","amount":1,"cost":5,"picture":"x.jpg"})", false, "not a picture name"},
      {R"({"type":"join","user":"a","avatar":"/tmp/a.png"})", false, "not a picture name"},
      {huge.c_str(), false, "longer than"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    // The event and the error are new for each row, so nothing left from an earlier line can
    // satisfy a check.
    LiveFeedEvent e;
    std::string error;
    EXPECT_EQ(LiveFeedParser::Parse(r.line, e, error), r.ok) << error;
    if (!r.ok) {
      // A part of the message is enough, which leaves the rest of its wording free to change.
      EXPECT_NE(error.find(r.errorPart), std::string::npos) << error;
    }
  }
}

TEST(LiveFeedParserTest, AGiftLineCarriesItsStreakAndANicknameDefaultsToTheUser) {
  LiveFeedEvent e;
  std::string error;
  // The fields are worth reading just when the parse succeeds, so a refusal ends the test here.
  ASSERT_TRUE(LiveFeedParser::Parse(
      R"({"t":4,"type":"gift","user":"bob","streak":"s1","amount":3,"cost":5,"picture":"rose.png"})", e, error));
  EXPECT_EQ(e.kind, Kind::Gift);
  // The time is written as the whole number 4 and still has to be read as a double.
  EXPECT_DOUBLE_EQ(e.time, 4);
  // The line has no nickname, so the user name takes its place.
  EXPECT_EQ(e.nickname, "bob");
  EXPECT_EQ(e.streak, "s1");
  EXPECT_EQ(e.amount, 3);
  EXPECT_EQ(e.cost, 5);
  EXPECT_EQ(e.picture, "rose.png");
}

}  // namespace
