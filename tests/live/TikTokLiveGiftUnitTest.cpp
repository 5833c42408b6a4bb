#include <gtest/gtest.h>

#include "live/TikTokLiveGiftUnit.h"
#include "platform/engine/Engine.h"
#include "support/ContentFixture.h"

namespace {

TEST(TikTokLiveGiftUnitTest, APopupGrowsRisesFadesAndGoesAtTheEndOfItsLifetime) {
  engine::ClientOptions o;
  o.name = "phone";
  o.content = testsupport::RepoContent();
  engine::Client phone(o);
  engine::CurrentClientScope s(phone);
  engine::GameObject* go = phone.scene().Instantiate("LiveGiftPopup", engine::Vec3(1, 0, 2), engine::QuatIdentity());
  ASSERT_NE(go, nullptr);
  auto* u = go->GetComponent<live::TikTokLiveGiftUnit>();
  engine::Ref<live::TikTokLiveGiftUnit> alive(u);
  u->meshRenderer->material = std::make_shared<engine::Material>();
  struct Row {
    float elapsed, size, alpha;
  };
  const Row rows[] = {{0.05f, 0.25f, 1}, {0.1f, 0.5f, 1}, {1.55f, 1.0f, 1}, {2.95f, 1.4833f, 0.5f}};
  phone.Step(0.0f);  // Start: the start and target positions
  for (const Row& r : rows) {
    SCOPED_TRACE(r.elapsed);
    u->elapsedTime = r.elapsed;
    EXPECT_NEAR(u->SizeNow(), r.size, 1e-3);
    EXPECT_NEAR(u->AlphaNow(), r.alpha, 1e-3);
  }
  u->elapsedTime = 0;
  EXPECT_NEAR(u->targetPosition.y - u->startPosition.y, u->moveSpeed * u->lifetime, 1e-4);
  EXPECT_LE(std::abs(u->targetPosition.x - u->startPosition.x), 0.64f);
  for (int i = 0; i < 150; ++i) phone.Step(0.02f);  // 3 s
  EXPECT_NEAR(go->transform().position().y, u->targetPosition.y, 1e-3);
  EXPECT_NEAR(u->textName->color.a, 0, 1e-3);
  EXPECT_NEAR(u->meshRenderer->material->color().a, 0, 1e-3);
  phone.Step(0.02f);
  phone.Step(0.02f);
  EXPECT_FALSE(alive);
}

}  // namespace
