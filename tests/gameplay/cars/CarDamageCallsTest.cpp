/*
 * Tests what hurts a car, what a car hurts, and which phone may decide it. Collisions and water
 * are handed directly to the car's handlers with invented contacts, while shots, resets and
 * ownership requests travel as RPCs between simulated phones. Outcomes are compared between the
 * owner's car and its copies after a few steps, since remote calls need time to arrive. Probes
 * stand in for characters and record the hits they receive, and Revealed measures how much of the
 * damage decal shows.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CarProbe.h"
#include "gameplay/cars/CarDamage.h"
#include "gameplay/pedestrians/NPCController.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Material.h"
#include "platform/physics/BoxCollider.h"

namespace cartest {
namespace {

using engine::Vec3;
using gameplay::CarController;

TEST_F(CarProbeMatch, ASpeedLossOnContactDamagesTheCarOnEveryCopy) {
  Start(2);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  mc->Step(3);
  const int id = car->view()->id();
  CarController* copy = Copy(1, id);
  ASSERT_NE(copy, nullptr);
  car->isFollowingWaypoints = false;  // parked, so nothing but the contact moves it
  mc->Step(1);
  // Placed 50 units off so it does not really touch the car; the contact is passed to
  // OnCollisionEnter by hand.
  DamageProbe* wall = Probe(0, "NPC", Vec3(50, 0, 0));  // a stand-in for whatever it hits
  ASSERT_NE(wall, nullptr);
  // Damage is 15 per unit of speed lost, with small losses ignored: losing 1.2 costs 18, losing
  // 0.5 costs nothing, losing 2 costs 30. Health therefore goes 100, 82, 82, 52.
  struct Case {
    float before, after, damage;
  } cases[] = {{1.2f, 0.0f, 18.0f}, {3.0f, 2.5f, 0.0f}, {2.0f, 0.0f, 30.0f}};
  float health = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before - c.after);
    mc->With(0, [&] {
      // The handler compares the speed remembered from before the contact with the body's present
      // speed, so both are set just ahead of the call, with no step between that could overwrite
      // them.
      car->previousVelocity = c.before;
      car->_rigidbody->SetVelocity(car->Nose() * c.after);
      // A stand-in the tag rule ignores: only the loss counts here.
      wall->gameObject().SetTag("Untagged");
      car->OnCollisionEnter(Contact(wall->gameObject(), Vec3(0.3f, 0.3f, 0.1f)));
    });
    health -= c.damage;
    EXPECT_FLOAT_EQ(car->health, health) << "the owner's copy, at once";
    mc->Step(2);
    EXPECT_FLOAT_EQ(copy->health, health) << "the other copy";
  }
  EXPECT_GT(Revealed(*car), 0) << "the contact point shows on the decal";
  EXPECT_TRUE(Logged(0, "Speed difference: "));
}

// The probes belong to phone 1 and the car to phone 0, so a hit has to cross the network before it
// appears in the probe's list.
TEST_F(CarProbeMatch, DrivingIntoACharacterHurtsItOnlyAboveHalfAUnitOfSpeed) {
  Start(2);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  mc->Step(3);
  DamageProbe* walker = Probe(1, "NPC", Vec3(1, 0, 2));
  DamageProbe* player = Probe(1, "Player", Vec3(-1, 0, 2));
  mc->Step(3);
  ASSERT_NE(walker, nullptr);
  // Finds phone 0's copy of a probe by its network id, since a collision on phone 0 can only
  // involve objects of its own scene. Gives null if the copy has not arrived.
  auto copyOn0 = [&](DamageProbe* p) -> engine::GameObject* {
    for (auto* d : mc->scene(0).FindObjectsOfType<DamageProbe>())
      if (d->GetComponent<net::NetView>()->id() == p->GetComponent<net::NetView>()->id()) return &d->gameObject();
    return nullptr;
  };
  ASSERT_NE(copyOn0(walker), nullptr);
  // The limit itself does not hurt: the player hit at exactly 0.5 gets nothing, while 3.0 hurts
  // both kinds of character.
  struct Case {
    DamageProbe* who;
    float speed;
    bool hurt;
  } cases[] = {{walker, 0.4f, false}, {walker, 3.0f, true}, {player, 0.5f, false}, {player, 3.0f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    // The list grows across cases, so a hit is recognised by its length going up by one and its
    // last entry is the one to read.
    size_t before = c.who->hits.size();
    mc->With(0, [&] {
      car->previousVelocity = c.speed;
      car->_rigidbody->SetVelocity(car->Nose() * c.speed);  // no speed lost: no car damage
      car->OnCollisionEnter(Contact(*copyOn0(c.who), Vec3(0, 0.3f, 1.5f)));
    });
    mc->Step(2);
    ASSERT_EQ(c.who->hits.size(), before + (c.hurt ? 1 : 0));
    if (!c.hurt) continue;
    const DamageProbe::Hit& h = c.who->hits.back();
    // The damage equals the car's speed, so 3.0 takes three points.
    EXPECT_FLOAT_EQ(h.damage, c.speed);
    EXPECT_TRUE(h.push);
    EXPECT_FLOAT_EQ(h.pushMultiplier, 2.0f);
    EXPECT_EQ(h.attacker, car->view()->id()) << "the car is the attacker";
  }
  EXPECT_FLOAT_EQ(car->health, 100) << "hitting a character at a steady speed costs the car nothing";
}

TEST_F(CarProbeMatch, ACarDrivenIntoAShippedPedestrianHurtsItOnEveryCopy) {
  Start(2);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  // Phone 1 creates the pedestrian and thereby owns it. The collision then happens on phone 0
  // against a copy, which tests the way from the driver to the owner and back.
  engine::GameObject* walker = mc->With(1, [&] { return mc->net(1).instantiate("NPC", Vec3(1, 0, 2), engine::QuatIdentity(), 0); });
  ASSERT_NE(walker, nullptr);
  mc->Step(3);
  const int id = walker->GetComponent<net::NetView>()->id();
  auto copyOf = [&](int i) -> gameplay::NPCController* {
    for (auto* n : mc->scene(i).FindObjectsOfType<gameplay::NPCController>())
      if (n->GetComponent<net::NetView>()->id() == id) return n;
    return nullptr;
  };
  ASSERT_NE(copyOf(0), nullptr);
  ASSERT_TRUE(copyOf(0)->gameObject().CompareTag("NPC")) << "the shipped pedestrian carries the tag the car looks for";
  const float before = copyOf(1)->health;
  mc->With(0, [&] {
    // Equal speed before and after means no loss, which keeps the car's own damage out of the
    // result.
    car->previousVelocity = 3.0f;
    car->_rigidbody->SetVelocity(car->Nose() * 3.0f);  // no speed lost: the car takes nothing
    car->OnCollisionEnter(Contact(copyOf(0)->gameObject(), Vec3(0, 0.3f, 1.5f)));
  });
  mc->Step(3);
  EXPECT_FLOAT_EQ(copyOf(1)->health, before - 3.0f) << "the pedestrian's owner";
  EXPECT_FLOAT_EQ(copyOf(0)->health, before - 3.0f) << "and the driver's copy";
  EXPECT_FLOAT_EQ(car->health, 100);
}

// The shipped cars lay their decal over the whole body: a knock on the nose shows, and the
// windshield's shatter lands on the picture whole.
TEST_F(CarProbeMatch, TheShippedDecalCoversTheBodyFromNoseToTail) {
  Start(1);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  mc->Step(2);
  gameplay::CarDamage* decal = car->carDamage.get();
  ASSERT_TRUE(decal && decal->damageTexture);
  const engine::Vec3 pos = car->transform().position();
  const engine::Vec3 nose = car->Nose();
  for (float along : {1.2f, -1.2f}) {
    SCOPED_TRACE(along);
    mc->With(0, [&] {
      // Cleared for each end, otherwise marks from the nose would let the tail's check pass.
      decal->ResetDamage();
      decal->ApplyDamage(pos + nose * along, 10.0f);
    });
    EXPECT_GT(Revealed(*car), 0) << "a hit near the end of the body shows on the decal";
  }
  int ellipse = 0;
  for (int i = -decal->kWindshieldRows; i <= decal->kWindshieldRows; ++i)
    for (int j = -decal->kWindshieldColumns; j <= decal->kWindshieldColumns; ++j) {
      // Scales both offsets to -1..1 so that the ellipse becomes a unit circle. The middle of an
      // edge gives 1 and counts; a corner gives 2 and does not. The casts avoid integer division.
      float ei = float(i) / decal->kWindshieldRows, ej = float(j) / decal->kWindshieldColumns;
      ellipse += ei * ei + ej * ej <= 1.0f;
    }
  mc->With(0, [&] {
    decal->ResetDamage();
    decal->EjectionEffect();
  });
  // An exact match, so a point of the shatter falling outside the picture would make the count
  // come up short.
  EXPECT_EQ(Revealed(*car), ellipse) << "the whole windshield lies on the picture";
  const engine::Sprite* shown = decal->destroyRenderer->sprite.get();
  ASSERT_NE(shown, nullptr);
  // Pixels divided by pixels per unit give the sprite's width in units before the car's scale is
  // applied.
  EXPECT_NEAR(float(decal->damageTexture->width()) / shown->pixelsPerUnit, 1.0f, 0.03f)
      << "the picture spans the decal's unit width, which the car's scale makes the body's";
}

TEST_F(CarProbeMatch, WaterWrecksTheCarAtOnceAndHurtsEveryoneSeated) {
  Start(2);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  mc->Step(3);
  // Kept because the wreck destroys the car, after which its copies can only be looked up by id.
  const int id = car->view()->id();
  DamageProbe* driver = Probe(0, "Player", Vec3(0, 0, 0));
  DamageProbe* walker = Probe(0, "NPC", Vec3(0, 0, 0));
  mc->Step(2);
  mc->With(0, [&] {
    driver->transform().SetParent(car->driver.get());
    walker->transform().SetParent(car->passenger.get());
    // Seats are counted from the characters parented under them, so the recount has to follow both
    // SetParent calls.
    car->UpdatePassagierCount();
  });
  EXPECT_EQ(car->driverCount, 1);
  EXPECT_EQ(car->passengerCount, 1);
  engine::GameObject* water = mc->With(0, [&] {
    engine::GameObject* go = mc->scene(0).CreateGameObject("Sea");
    go->SetTag("Water");
    auto& box = go->AddComponent<physics::BoxCollider>();
    box.SetIsTrigger(true);
    return go;
  });
  mc->With(0, [&] { car->OnTriggerEnter(*water->GetComponent<physics::BoxCollider>()); });
  EXPECT_TRUE(Logged(0, "Попали в Воду!"));
  ASSERT_EQ(driver->hits.size(), 1u);
  EXPECT_FLOAT_EQ(driver->hits[0].damage, 100);
  EXPECT_FALSE(driver->hits[0].attacker) << "nobody's kill";
  EXPECT_FALSE(driver->hits[0].push);
  // The walker sits in the passenger seat and was counted there, so an empty list shows that being
  // seated is not enough to be hurt.
  EXPECT_TRUE(walker->hits.empty()) << "pedestrians in the seats get nothing";
  EXPECT_EQ(Revealed(*car), 0) << "no decal for water";
  mc->Step(3);
  EXPECT_EQ(Copy(0, id), nullptr) << "gone on the owner";
  EXPECT_EQ(Copy(1, id), nullptr) << "and on the other phone";
  for (int i = 0; i < 2; ++i) {
    bool splash = false;
    // rfind with start position 0 matches only at the beginning, so it works as a prefix test and
    // accepts names with something appended. Empty entries in the object list are skipped first.
    for (auto& go : mc->scene(i).objects()) splash |= go && go->name().rfind("CarSpray", 0) == 0;
    EXPECT_TRUE(splash) << "every copy shows the splash, phone " << i;
    EXPECT_FALSE(Logged(i, "CarExplosion"));
  }
}

// Three phones separate the roles: phone 0 owns the car, phone 1 shoots, and phone 2 first watches
// and then sends the second hit.
TEST_F(CarProbeMatch, AShotFromAnotherPhoneLowersHealthEverywhereButOnlyTheOwnerPushesAndWrecks) {
  Start(3);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  mc->Step(3);
  const int id = car->view()->id();
  car->isFollowingWaypoints = false;
  mc->Step(60);  // settled on its hover
  CarController* onB = Copy(1, id);
  CarController* onC = Copy(2, id);
  ASSERT_TRUE(onB && onC);
  // Taken after the car has settled, so the difference measured later comes from the shot's push
  // and not from the car finding its hover height.
  Vec3 before = car->_rigidbody->velocity();
  const Vec3 at = car->transform().position(), hit = at + Vec3(-0.3f, 0, 0.1f), gun = at + Vec3(-5, 0, 0);
  // Counts one-shot clips whose name starts with Car_Crash_, leaving out looping sounds played on
  // the same source.
  auto clipsOn = [](CarController* c) {
    int n = 0;
    for (auto& p : c->audioSource->played()) n += p.oneShot && p.clip.rfind("Car_Crash_", 0) == 0;
    return n;
  };
  mc->With(1, [&] {
    onB->view()->rpc(&CarController::RPC_TakeDamage, net::Target::All, gun, hit,
                     10.0f, true, true);
  });
  // No step has run yet: a call to Target::All is carried out on the sender immediately, and the
  // others get it during the steps that follow.
  EXPECT_FLOAT_EQ(onB->health, 90) << "the shooter's copy at once";
  mc->Step(2);
  EXPECT_FLOAT_EQ(car->health, 90);
  EXPECT_FLOAT_EQ(onC->health, 90);
  for (CarController* c : {car, onB, onC}) EXPECT_EQ(clipsOn(c), 1) << "one clip per damaging call";
  EXPECT_GT(engine::Magnitude(car->_rigidbody->velocity() - before), 1e-4f) << "the owner's body is pushed";
  EXPECT_GT(car->smoothAngularTime, 0.9f) << "the spin damping starts";
  EXPECT_FLOAT_EQ(onB->smoothAngularTime, 0.0f) << "a copy is never pushed by the call";
  EXPECT_GT(Revealed(*onC), 0) << "every copy draws the hit";

  // Below half: the smoke on every copy.
  mc->With(2, [&] {
    // Sent by the phone that neither owns the car nor fired first. The hit takes health from 90 to
    // 40, below half of 100, where smoke begins.
    onC->view()->rpc(&CarController::RPC_TakeDamage, net::Target::All, gun, hit,
                     50.0f, true, true);
  });
  mc->Step(2);
  for (CarController* c : {car, onB, onC}) {
    EXPECT_FLOAT_EQ(c->health, 40);
    ASSERT_TRUE(c->smokeParticleSystem);
    EXPECT_TRUE(c->smokeParticleSystem->isPlaying());
    // t = 1 - 40 / 50 = 0.2: rate 12, greys 0.8 and 0.74, alphas 0.68 and 0.78.
    EXPECT_NEAR(c->smokeParticleSystem->rateOverTime, 12.0f, 1e-4f);
    ASSERT_EQ(c->smokeParticleSystem->colorOverLifetime.size(), 2u);
    EXPECT_NEAR(c->smokeParticleSystem->colorOverLifetime[0].color.r, 0.8f, 1e-5f);
    EXPECT_NEAR(c->smokeParticleSystem->colorOverLifetime[0].color.a, 0.68f, 1e-5f);
    EXPECT_NEAR(c->smokeParticleSystem->colorOverLifetime[1].color.g, 0.74f, 1e-5f);
    EXPECT_NEAR(c->smokeParticleSystem->colorOverLifetime[1].color.a, 0.78f, 1e-5f);
    // The exhaust is given the same gradient as the smoke, so the two cannot drift apart.
    EXPECT_EQ(c->exhaust->colorOverLifetime, c->smokeParticleSystem->colorOverLifetime);
  }

  // The last hit: only the owner decides the wreck, and every copy shows the explosion.
  mc->With(1, [&] {
    // 60 is more than the 40 left, so this hit is fatal whatever the rounding.
    onB->view()->rpc(&CarController::RPC_TakeDamage, net::Target::All, gun, hit,
                     60.0f, true, true);
  });
  // Checked before stepping: the shooter's copy has already applied the hit, yet it stays until
  // the owner's decision arrives.
  EXPECT_NE(Copy(1, id), nullptr) << "the shooter cannot wreck it";
  mc->Step(3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Copy(i, id), nullptr) << i;
    bool boom = false;
    for (auto& go : mc->scene(i).objects()) boom |= go && go->name().rfind("CarExplosion", 0) == 0;
    EXPECT_TRUE(boom) << i;
  }
}

TEST_F(CarProbeMatch, ColoursAndTuningFromTheOwnerReachALateJoinerWithTheResetAndTheAISwitchOff) {
  Start(2);
  // The client is added now but connects only after the calls were sent, so what it learns about
  // them must come from the room's buffer.
  int late = mc->AddClient();
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  car->carSO->colorCar[0].color = engine::Color(1, 0, 0, 1);
  // Entry k picks the skin of part 3 + k, so 2 means wheels 2 and 1 means spoiler 1 in the checks
  // below.
  car->carSO->pickedTuningSpriteIndices = {2, 1, 0};
  mc->Step(3);
  const int id = car->view()->id();
  mc->With(0, [&] {
    // AllBuffered keeps the call for players who join later. With plain All, the late phone would
    // miss the colours and the switch-off.
    car->view()->rpc(&CarController::ResetCar, net::Target::AllBuffered);
    car->view()->rpc(&CarController::EnableIsFollowWaypoints, net::Target::AllBuffered, false);
  });
  mc->Step(2);
  ASSERT_TRUE(mc->Connect(late));
  ASSERT_TRUE(mc->net(late).loadLevel("CarTestScene"));  // the room's buffer waits for the scene's start
  ASSERT_TRUE(mc->JoinRoom(late, "cars"));
  ASSERT_TRUE(mc->RunUntil([&] { return Copy(late, id) != nullptr; }, 300));
  mc->Step(3);
  // Phone 1 received the calls live and the late one from the buffer; both have to end in the same
  // state.
  for (int i : {1, late}) {
    SCOPED_TRACE(i);
    CarController* c = Copy(i, id);
    if (!c) ADD_FAILURE() << mc->scene(i).FindObjectsOfType<CarController>(true).size() << " cars, scene " << mc->scene(i).name();
    ASSERT_NE(c, nullptr);
    auto body = c->spriteDetailCar[0]->material;
    ASSERT_TRUE(body);
    EXPECT_EQ(engine::ToHtmlStringRGBA(body->GetColor("_ColorB1")), "FF0000FF");
    EXPECT_EQ(c->spriteDetailCar[1]->material, body) << "the other parts take the body's material";
    EXPECT_EQ(c->spriteDetailCar[3]->sprite->name, "Sedan_Wheels_2");
    EXPECT_EQ(c->spriteDetailCar[4]->sprite->name, "Sedan_Spoiler_1");
    EXPECT_FALSE(c->isFollowingWaypoints) << "the AI switch-off is kept for late joiners";
    EXPECT_FLOAT_EQ(c->health, c->maxHealth);
  }
  // Each car colours its own material: phone 1's own white car of the model leaves the red one red.
  CarController* white = Spawn(1, "Car_Sedan", Vec3(10, 0.3f, 0));
  ASSERT_NE(white, nullptr);
  mc->Step(3);
  // Both cars are of one model in one scene, so a material shared between them would show the same
  // colour twice.
  EXPECT_EQ(engine::ToHtmlStringRGBA(white->spriteDetailCar[0]->material->GetColor("_ColorB1")), "FFFFFFFF");
  EXPECT_EQ(engine::ToHtmlStringRGBA(Copy(1, id)->spriteDetailCar[0]->material->GetColor("_ColorB1")), "FF0000FF");
}

TEST_F(CarProbeMatch, ColourTextsAndTuningIndicesOutsideTheSlotsChangeNothing) {
  Start(1);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  mc->Step(3);
  mc->With(0, [&] {
    // Four texts for two colour slots: the first is valid, zz cannot be read as a colour, and the
    // remaining two have no slot to go to.
    car->SetColorRPC(net::Rest<std::string>{"FF0000FF", "zz", "00FF00FF", "0000FF"});
    // The first three entries address parts 3, 4 and 5. Of these -1 and 3 are refused and 2 is
    // taken, so a bad entry does not stop the ones after it.
    car->SetTuningRPC({-1, 3, 2, 7, 1});
  });
  auto body = car->spriteDetailCar[0]->material;
  EXPECT_EQ(engine::ToHtmlStringRGBA(body->GetColor("_ColorB1")), "FF0000FF");
  EXPECT_EQ(engine::ToHtmlStringRGBA(body->GetColor("_ColorB2")), "FFFFFFFF") << "zz leaves colour 2 as it was";
  EXPECT_FALSE(body->HasProperty("_ColorB3")) << "the car has two colour slots";
  EXPECT_EQ(car->spriteDetailCar[3]->sprite->name, "Sedan_Wheels_0") << "-1 keeps the slot";
  EXPECT_EQ(car->spriteDetailCar[4]->sprite->name, "Sedan_Spoiler_0") << "3 is beyond the spoiler's skins";
  EXPECT_EQ(car->spriteDetailCar[5]->sprite->name, "Sedan_Bumper_2");
  EXPECT_EQ(car->shadowSprite->sprite, car->carSO->carSprite);
}

TEST_F(CarProbeMatch, ForgedCallsAndBadNumbersChangeNothing) {
  Start(3);
  CarController* car = Spawn(0, "Car_Sedan", Vec3(0, 0.3f, 0));
  mc->Step(3);
  const int id = car->view()->id();
  CarController* onB = Copy(1, id);
  ASSERT_NE(onB, nullptr);
  // The log may already hold errors from starting up, so refusals are counted from here.
  const int errorsBefore = Errors(0);
  // Calls given by name carry hand-made values, so they can be sent even where the typed form
  // would not be used. Ten calls go out in this block, all from phone 1, which does not own the
  // car.
  mc->With(1, [&] {
    // Owner-only calls from another phone.
    onB->view()->rpc("SetColorRPC", net::Target::All, {net::Value(std::string("00FF00FF"))});
    onB->view()->rpc("ExplosionCar", net::Target::All);
    onB->view()->rpc("RPC_InstSpray", net::Target::All);
    onB->view()->rpc("SetTuningRPC", net::Target::All, {net::Value(std::vector<net::Value>{net::Value(2)})});
    // Never taken from the network at all.
    onB->view()->rpc("RespawnCar", net::Target::All, {net::Value(Vec3(9, 9, 9)), net::Value(engine::QuatIdentity())});
    onB->view()->rpc("EnableNPCControlled", net::Target::All, {net::Value(true)});
    // The car asked for on behalf of phone C.
    onB->view()->rpc("RequestCarOwnership", net::Target::AllBuffered, {net::Value(mc->net(2).localActor())});
    // Non-finite numbers.
    onB->view()->rpc(&CarController::RPC_TakeDamage, net::Target::All, Vec3(0), Vec3(0), std::nanf(""), true, true);
    onB->view()->rpc(&CarController::RPC_TakeDamage, net::Target::All, Vec3(std::numeric_limits<float>::infinity()),
                     Vec3(0), 5.0f, true, true);
    onB->view()->rpc(&CarController::RPC_AddForceAndTorque, net::Target::All, Vec3(1, 0, 0), std::nanf(""), Vec3(0),
                     Vec3(0));
  });
  mc->Step(3);
  // The same object is still there, so the ExplosionCar call was not carried out. The checks after
  // it cover the other calls in turn.
  EXPECT_EQ(Copy(0, id), car);
  EXPECT_EQ(car->view()->owner(), mc->net(0).localActor()) << "nobody took the car";
  EXPECT_FLOAT_EQ(car->health, 100);
  EXPECT_TRUE(engine::IsFinite(car->_rigidbody->velocity()));
  EXPECT_FALSE(car->npcControlled);
  EXPECT_NE(car->transform().position(), Vec3(9, 9, 9));
  EXPECT_EQ(car->spriteDetailCar[3]->sprite->name, "Sedan_Wheels_0");
  // A lower bound and not an exact count: ten calls were sent, and the test does not fix which
  // phone logs which refusal.
  EXPECT_GE(Errors(0), errorsBefore + 5) << "each refusal is logged";
  // What a sender without the codec's check could still say reaches the handler and is refused there.
  mc->With(0, [&] {
    car->RPC_TakeDamage(Vec3(0), Vec3(0), std::nanf(""), true, true);
    car->RPC_AddForceAndTorque(Vec3(std::nanf("")), 10.0f, Vec3(0), Vec3(0));
  });
  EXPECT_FLOAT_EQ(car->health, 100);
  EXPECT_TRUE(engine::IsFinite(car->_rigidbody->velocity()));

  // Negative damage counts as none; a request for oneself without sitting at the wheel is refused.
  mc->With(1, [&] {
    onB->view()->rpc(&CarController::RPC_TakeDamage, net::Target::All, Vec3(0), Vec3(0), -50.0f, true, true);
    // The actor named is the sender's own, unlike the earlier request for phone 2, so the seat is
    // what this refusal depends on.
    onB->view()->rpc(&CarController::RequestCarOwnership, net::Target::AllBuffered, mc->net(1).localActor());
  });
  mc->Step(3);
  EXPECT_FLOAT_EQ(car->health, 100) << "no healing from a negative hit";
  EXPECT_EQ(car->view()->owner(), mc->net(0).localActor()) << "B does not sit in the driver's seat";

  // With B's stand-in character in the driver's seat on the owner's copy, the request is carried out.
  DamageProbe* b = Probe(1, "Player", Vec3(0, 0, 5));
  ASSERT_NE(b, nullptr);
  const int bId = b->GetComponent<net::NetView>()->id();
  mc->Step(3);
  // Phone 0's copy of B's character. The seat has to be filled on this copy, because the car's
  // owner judges the request by its own scene.
  net::NetView* bOnA = mc->net(0).findView(bId);
  ASSERT_NE(bOnA, nullptr);
  bOnA->transform().SetParent(car->driver.get(), true);
  mc->With(1, [&] {
    // Exactly the request refused above. The character now in the driver's seat is what changes
    // the answer.
    onB->view()->rpc(&CarController::RequestCarOwnership, net::Target::AllBuffered, mc->net(1).localActor());
  });
  mc->Step(3);
  EXPECT_EQ(car->view()->owner(), mc->net(1).localActor());
  EXPECT_TRUE(onB->isOwner());
}

}  // namespace
}  // namespace cartest
