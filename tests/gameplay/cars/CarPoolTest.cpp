/*
 * Damages a pooled car, destroys it, spawns the same prefab again and checks that both clients
 * reuse their old objects in a fresh state. Client 0 spawns and drives the car, while client 1
 * holds the copy, looked up by view id. Steps between the actions give changes time to reach the
 * other client. The damage is confirmed on the copy before the destroy, since otherwise the later
 * checks for full health and a clean decal would prove nothing.
 */
#include <cmath>
#include <memory>

#include "CarProbe.h"
#include "gameplay/cars/Axle.h"
#include "gameplay/cars/Engine.h"
#include "gameplay/cars/CarDamage.h"
#include "platform/physics/Rigidbody.h"
#include "world/LocalPrefabPool.h"

namespace cartest {
namespace {

using engine::Vec3;
using gameplay::CarController;

// Cars made, destroyed and made again through the match's pool, on two phones.
class CarPool : public CarProbeMatch {
 protected:
  // Each client gets a pool tied to its own scene. Call this before the first Spawn, so that the
  // car and its copy come from these pools.
  void StartPooled() {
    Start(2);
    for (int i = 0; i < 2; ++i)
      mc->net(i).setPool(std::make_shared<world::LocalPrefabPool>(mc->scene(i)));
  }
  void Destroy(CarController* car) {
    mc->With(0, [&] { mc->net(0).destroy(&car->gameObject()); });
    mc->Step(3);
  }
  // Height is left out, so falling or bobbing does not count as driving.
  float Speed(const CarController& car) {
    Vec3 v = car._rigidbody->velocity();
    return std::hypot(v.x, v.z);
  }
};

TEST_F(CarPool, ACarHandedOutAgainDrivesAndEveryCopyComesBackUnharmed) {
  StartPooled();
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0), 90);
  ASSERT_NE(car, nullptr);
  mc->Step(3);
  CarController* copy = Copy(1, car->view()->id());
  ASSERT_NE(copy, nullptr);
  car->isFollowingWaypoints = false;
  mc->Step(1);
  DamageProbe* wall = Probe(0, "NPC", Vec3(50, 0, 0));
  ASSERT_NE(wall, nullptr);
  mc->With(0, [&] {
    car->previousVelocity = 4.0f;  // 60 off: smoking
    car->_rigidbody->SetVelocity(Vec3(0.0f));
    // The probe serves as a plain obstacle here, so its NPC tag is dropped before the contact is
    // reported.
    wall->gameObject().SetTag("Untagged");
    car->OnCollisionEnter(Contact(wall->gameObject(), Vec3(0.3f, 0.3f, 0.1f)));
  });
  mc->Step(2);
  ASSERT_FLOAT_EQ(copy->health, 40.0f) << "the hit reached the other phone";
  ASSERT_TRUE(copy->smokeParticleSystem && copy->smokeParticleSystem->isPlaying());
  ASSERT_GT(Revealed(*copy), 0);

  engine::GameObject* body = &car->gameObject();
  engine::GameObject* copyBody = &copy->gameObject();
  Destroy(car);
  CarController* again = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, -100), 90);
  ASSERT_EQ(again, car) << "the pool handed the same car out again";
  mc->Step(3);
  // The id is read afresh from the respawned car, as the old one belonged to the destroyed spawn.
  CarController* copyAgain = Copy(1, again->view()->id());
  ASSERT_EQ(copyAgain, copy) << "and the other phone's pool its copy";
  EXPECT_EQ(&again->gameObject(), body);
  EXPECT_EQ(&copyAgain->gameObject(), copyBody);
  for (CarController* c : {again, copyAgain}) {
    EXPECT_FLOAT_EQ(c->health, c->maxHealth) << "no damage carried over, owner or not";
    EXPECT_FALSE(c->smokeParticleSystem && c->smokeParticleSystem->isPlaying());
    EXPECT_EQ(Revealed(*c), 0) << "a clean decal";
    EXPECT_TRUE(c->HasParts()) << "it still knows its axles, tyres and engine";
  }

  again->isFollowingWaypoints = false;
  again->IsPlayerControlled = true;
  mc->Step(30);
  EXPECT_TRUE(again->_isGround);
  EXPECT_TRUE(copyAgain->_isGround) << "the other phone's copy hovers again";
  mc->client(0).input().SetAxis("Vertical", 1);
  mc->RunFor(3);
  EXPECT_GT(Speed(*again), 5.0f) << "it drives";
  EXPECT_GT(again->Engine->CurrentGear, 1);
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(Logged(i, "no tyre model"));
    EXPECT_EQ(Errors(i), 0) << "phone " << i;
  }
}

}  // namespace
}  // namespace cartest
