/*
 * Exercises the static helpers that attach and clear handlers on UI buttons, against real engine
 * buttons in a client built afresh for each test. A test makes a button by name, binds lambdas
 * through the helpers, then drives it with Press, Release or Click. What ran is read back from a
 * Car flag or from the fixture's trace, which keeps the order of the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameplay/UtilityMethods.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"

namespace {

using gameplay::UtilityMethods;

class UtilityMethodsTest : public ::testing::Test {
 protected:
  engine::Button& MakeButton(const char* name) {
    return client.scene().CreateGameObject(name)->AddComponent<engine::Button>();
  }
  // Must stay above scope, which refers to it: members are built in this order and destroyed in
  // reverse, so the scope ends while the client still exists.
  engine::Client client{engine::ClientOptions()};
  engine::CurrentClientScope scope{client};
  std::vector<std::string> trace;
};

// Stand-in for a car's driving flags.
struct Car {
  bool gas = false;
};

TEST_F(UtilityMethodsTest, RebindingGivesTheButtonsToTheSecondCarOnly) {
  engine::Button& gas = MakeButton("Gas");
  Car first, second;
  auto bind = [&](Car& car) {
    UtilityMethods::ClearListeners(&gas);
    // The lambdas refer to the caller's Car itself, not to a copy, so both cars have to outlive
    // the presses below.
    UtilityMethods::AddHoldListener(&gas, [&car] { car.gas = true; }, [&car] { car.gas = false; });
  };
  bind(first);
  gas.Press();
  EXPECT_TRUE(first.gas);
  gas.Release();
  EXPECT_FALSE(first.gas);

  bind(second);
  gas.Press();
  EXPECT_TRUE(second.gas);
  EXPECT_FALSE(first.gas);
  gas.Release();
  EXPECT_FALSE(second.gas);
  first.gas = true;  // whatever the first car's state, the button no longer reaches it
  gas.Press();
  gas.Release();
  EXPECT_TRUE(first.gas);
}

TEST_F(UtilityMethodsTest, TwoHoldPairsRunInTheOrderAdded) {
  engine::Button& button = MakeButton("EnterCar");
  UtilityMethods::AddHoldListener(&button, [&] { trace.push_back("down1"); }, [&] { trace.push_back("up1"); });
  UtilityMethods::AddHoldListener(&button, [&] { trace.push_back("down2"); }, [&] { trace.push_back("up2"); });
  button.Press();
  EXPECT_EQ(trace, (std::vector<std::string>{"down1", "down2"}));
  button.Release();
  EXPECT_EQ(trace, (std::vector<std::string>{"down1", "down2", "up1", "up2"}));
  UtilityMethods::ClearListeners(&button);
  trace.clear();
  button.Press();
  button.Release();
  EXPECT_TRUE(trace.empty());
}

TEST_F(UtilityMethodsTest, AssignListenerKeepsAuthoredHandlers) {
  engine::Button& play = MakeButton("Play");
  play.onClick.AddPersistentListener([&] { trace.push_back("authored"); }, "Radio.Play");
  UtilityMethods::AssignListener(&play, [&] { trace.push_back("first"); });
  UtilityMethods::AssignListener(&play, [&] { trace.push_back("second"); });
  play.Click();
  // The second AssignListener replaced the first one's handler. The persistent handler survives
  // and is not part of the runtime count, hence 1 and not 2.
  EXPECT_EQ(trace, (std::vector<std::string>{"authored", "second"}));
  EXPECT_EQ(play.onClick.runtimeListenerCount(), 1);
}

TEST_F(UtilityMethodsTest, MissingButtonsAndListsAreLeftAlone) {
  UtilityMethods::AssignListener(nullptr, [] {});
  UtilityMethods::ClearListeners(nullptr);
  UtilityMethods::AddHoldListener(nullptr, [] {}, [] {});
  EXPECT_TRUE(client.log().Contains("missing button"));
  engine::Button& bare = MakeButton("Bare");
  UtilityMethods::ClearListeners(&bare);
  EXPECT_EQ(bare.GetComponent<engine::EventTrigger>(), nullptr);  // nothing made to clear
}

}  // namespace
