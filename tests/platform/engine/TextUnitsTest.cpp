// Text lengths in the engine's units, and cutting to a limit without splitting a character.
#include "platform/engine/TextUnits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextUnits, CountsOneACharacterAndTwoOutsideTheBasicPlane) {
  const std::string astral = "\xF0\x9F\x98\x80";  // one character of four bytes
  struct Case {
    std::string text;
    int units;
    int limit;
    std::string cut;
  };
  const Case cases[] = {
      {"", 0, 3, ""},
      {"abcd", 4, 3, "abc"},
      {"Привет", 6, 3, "При"},
      {"a" + astral + "b", 4, 2, "a"},  // the four-byte character would need units 2 and 3
      {"a" + astral + "b", 4, 3, "a" + astral},
      {"ab", 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(engine::TextUnits(c.text), c.units);
    EXPECT_EQ(c.text.substr(0, engine::TextUnitsPrefix(c.text, c.limit)), c.cut);
  }
}

}  // namespace
