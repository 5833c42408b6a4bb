/*
 * Runs a phone that never had a session attached and checks that requests still return tasks,
 * which fail as Unavailable one frame later, with a single logged error.
 */
#include <gtest/gtest.h>

#include "platform/backend/Backend.h"
#include "platform/engine/Client.h"

namespace {

TEST(SessionTest, APhoneWithNoBackendAttachedGetsAClearErrorAndRequestsThatFail) {
  engine::Client phone(engine::ClientOptions{"lonely"});
  // instance() takes no client, so this scope decides which phone it refers to.
  engine::CurrentClientScope scope(phone);
  auto read = backend::Database::instance().get({"usernames", "someone"});
  auto deps = backend::checkDependencies();
  EXPECT_EQ(phone.log().CountContaining("No backend is attached to phone 'lonely'"), 1u);
  EXPECT_FALSE(read.done()) << "answered in the frame that asked";
  phone.Step(1.0f / 60);
  ASSERT_TRUE(read.done());
  EXPECT_EQ(read.error().code, backend::Unavailable);
  // The dependency check itself succeeds and carries the bad news as its result.
  ASSERT_TRUE(deps.succeeded());
  EXPECT_EQ(deps.result(), backend::DepStatus::Unavailable);
  // One session for the phone from then on: the error is not repeated.
  auto again = backend::Storage::instance().downloadUrl("Default.png");
  phone.Step(1.0f / 60);
  ASSERT_TRUE(again.done());
  EXPECT_EQ(again.error().code, backend::Unavailable);
  EXPECT_EQ(phone.log().CountContaining("No backend is attached"), 1u);
}

}  // namespace
