/*
 * Services are stored per client and looked up by interface type, and a request to one may be
 * answered later. The first test keeps two clients apart and checks how a missing service is
 * reported. The second follows a request from a coroutine through PendingRequests to a hand-made
 * answer, which reaches the coroutine on the next step of the client.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/services/ClientServices.h"
#include "platform/services/PendingRequests.h"

namespace {

// The shape of an outside service: an interface with a later result...
struct StoreCheck {
  virtual ~StoreCheck() = default;
  virtual engine::Task<bool> updateAvailable() = 0;
};

// ...and a local implementation that the test answers by hand.
struct LocalStoreCheck : StoreCheck {
  // Holds the questions asked so far until the test calls Answer or Fail.
  services::PendingRequests<bool> requests;
  engine::Task<bool> updateAvailable() override { return requests.Ask(); }
};

// Empty, because it is needed just as the component that runs the coroutines.
struct Host : engine::Component {};

TEST(ClientServicesTest, EachPhoneHasItsOwnImplementationAndAMissingOneIsALoggedError) {
  engine::Client a{engine::ClientOptions{"a"}}, b{engine::ClientOptions{"b"}};
  auto local = std::make_shared<LocalStoreCheck>();
  services::Provide<StoreCheck>(a, local);
  EXPECT_EQ(services::Find<StoreCheck>(a), local.get());
  EXPECT_EQ(services::Find<StoreCheck>(b), nullptr);
  {
    engine::CurrentClientScope s(a);
    // Given a text instead of a client, the lookup goes to the current client and uses the text in
    // its log message.
    EXPECT_EQ(services::Find<StoreCheck>("store check"), local.get());
  }
  engine::CurrentClientScope s(b);
  EXPECT_EQ(services::Find<StoreCheck>("store check"), nullptr);
  // A count of one also shows that the earlier lookup with an explicit client logged nothing.
  EXPECT_EQ(b.log().CountContaining("No store check is provided for phone 'b'"), 1u);
}

TEST(ClientServicesTest, AnAnswerCompletesTheRequestOnALaterFrameOfTheAskingPhone) {
  engine::Client phone{engine::ClientOptions{"phone"}};
  engine::CurrentClientScope scope(phone);
  auto& check = services::Provide<StoreCheck>(phone, std::make_shared<LocalStoreCheck>());
  auto* host = &phone.scene().CreateGameObject("host")->AddComponent<Host>();
  std::vector<std::string> seen;
  // The coroutine reaches its captures through the lambda object, so ask has to outlive both
  // routines.
  auto ask = [&]() -> engine::Routine {
    auto t = co_await check.updateAvailable();
    seen.push_back(t.failed() ? "failed: " + t.error().message : t.result() ? "update" : "none");
  };
  host->StartRoutine(ask());
  host->StartRoutine(ask());
  auto& local = static_cast<LocalStoreCheck&>(check);
  EXPECT_EQ(local.requests.pending(), 2u);
  // Requests are settled oldest first and each call uses one up: the first routine gets true, the
  // second the failure, and the third call finds none.
  EXPECT_TRUE(local.requests.Answer(true));
  EXPECT_TRUE(local.requests.Fail({1, "offline"}));
  EXPECT_FALSE(local.requests.Answer(false)) << "nothing left to answer";
  EXPECT_TRUE(seen.empty()) << "answered in the frame that asked";
  phone.Step(1.0f / 60);
  EXPECT_EQ(seen, (std::vector<std::string>{"update", "failed: offline"}));
}

}  // namespace
