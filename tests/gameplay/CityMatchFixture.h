#pragma once
// The shipped match: phones in one room on the in-process hub, each loading
// the shipped DefaultScene with its own hub, HUD and camera, as a player's
// phone does once its room is joined.
#include <gtest/gtest.h>

#include <memory>

#include "PlayerMatchFixture.h"
#include "rooms/PlayerManager.h"
#include "support/ContentFixture.h"
#include "support/MultiClient.h"

namespace citytest {

class CityMatch : public playertest::PlayerMatch {
 protected:
  void Start(int clients, const net::RoomOptions& room = {}) {
    testsupport::MultiClientOptions o;
    o.content = testsupport::RepoContent();
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    ASSERT_TRUE(mc->StartRoom("city", room));
    for (int i = 0; i < clients; ++i) ASSERT_TRUE(mc->net(i).loadLevel("DefaultScene"));
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 600));
    mc->Step(2);  // every character has started
  }
  rooms::PlayerManager* Hub(int i) { return mc->scene(i).FindObjectOfType<rooms::PlayerManager>(); }
  // Stands client i's character at p, still, and lets it settle on the ground.
  void StandAt(int i, engine::Vec3 p) {
    gameplay::PlayerController* pc = Own(i);
    pc->transform().SetPosition(p);
    if (pc->rb) pc->rb->SetVelocity(engine::Vec3(0.0f));
    mc->RunFor(0.3f);
  }
};

}  // namespace citytest
