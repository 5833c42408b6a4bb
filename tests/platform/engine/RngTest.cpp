// The seeded generator.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

TEST(RngTest, SameSeedSameNumbersAndRangesHold) {
  Rng a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    int x = a.Range(0, 10);
    EXPECT_EQ(x, b.Range(0, 10));
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 10);
    if (x != c.Range(0, 10)) differs = true;
    float f = a.Range(-2.0f, 3.0f);
    // b and c draw as well, so all three generators have made the same number of calls when the
    // next round compares them.
    b.Range(-2.0f, 3.0f);
    c.Range(-2.0f, 3.0f);
    EXPECT_GE(f, -2.0f);
    EXPECT_LE(f, 3.0f);
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(a.Range(5, 5), 5);
  // An empty or reversed range gives its lower bound.
  EXPECT_EQ(a.Range(5, 2), 5);
}

}  // namespace
