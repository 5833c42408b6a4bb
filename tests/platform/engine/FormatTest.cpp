// Message formatting.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

TEST(FormatTest, PositionalArguments) {
  EXPECT_EQ(Format("Поздравляем! {0} / {1}", 2, 200), "Поздравляем! 2 / 200");
  EXPECT_EQ(Format("{1}{0}{1}", "a", "b"), "bab");
  // Doubled braces print as single ones and take no argument, so only the last {0} becomes 1.
  EXPECT_EQ(Format("{{0}} {0}", 1), "{0} 1");
  // An index past the last argument leaves its placeholder as written.
  EXPECT_EQ(Format("{2} stays", 1), "{2} stays");
  EXPECT_EQ(Format("{\"json\": 1}"), "{\"json\": 1}");
  EXPECT_EQ(ToText(0.1f), "0.1");
  EXPECT_EQ(ToText(3.0f), "3");
}

}  // namespace
