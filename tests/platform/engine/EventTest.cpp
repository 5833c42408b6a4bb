// Events whose handlers change them while they run.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

TEST(EventEdgeTest, HandlersMayChangeTheEventWhileItRuns) {
  auto owner = std::make_unique<Event<int>>();
  std::vector<std::string> seen;
  Subscription a, b, late, kill;
  a = owner->Subscribe([&](int) {
    seen.push_back("a");
    b.Reset();  // a later handler leaves before its turn
    if (!late) late = owner->Subscribe([&](int) { seen.push_back("late"); });  // joins from the next call
  });
  b = owner->Subscribe([&](int) { seen.push_back("b"); });
  owner->Invoke(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a"}));
  owner->Invoke(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a", "late"}));
  kill = owner->Subscribe([&](int) { owner.reset(); });  // the owner goes during its own event
  owner->Invoke(3);
  EXPECT_FALSE(owner);
  a.Reset();  // subscriptions outliving their event do nothing
  late.Reset();
}

}  // namespace
