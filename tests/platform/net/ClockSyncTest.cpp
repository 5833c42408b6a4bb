// The shared clock's ping figure and offset from pongs, honest or forged.
#include <gtest/gtest.h>

#include <limits>

#include "platform/net/ClockSync.h"

TEST(ClockSync, APongClaimingAnyTimeLeavesThePingFigureInRange) {
  struct Case {
    const char* name;
    double clientTime, localNow;
    int expectMs;
  };
  // From -huge / 2 to 1.0 is a finite but enormous wait, capped at 1000000000; from huge to -huge
  // overflows to minus infinity and gives 0.
  const double huge = std::numeric_limits<double>::max();
  std::vector<Case> cases = {
      {"an honest round trip of 40 ms", 10.0, 10.04, 40},
      {"a pong from the future", 20.0, 10.0, 0},
      {"a forged pong from long ago", -huge / 2, 1.0, 1000000000},
      {"a forged pong at the largest time", huge, -huge, 0},
  };
  for (auto& c : cases) {
    // A new clock for each case keeps earlier pongs out of the figure.
    net::ClockSync clock;
    clock.OnPong(c.clientTime, 100.0, c.localNow);
    EXPECT_EQ(clock.pingMs(), c.expectMs) << c.name;
  }
}
