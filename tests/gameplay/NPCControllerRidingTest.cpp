/*
 * Runs pedestrians and cars on several phones in one process, covering following, boarding,
 * changes of owner and late joining. The tests act as one phone through With, step the network,
 * and then compare the copies on the phones. A pedestrian follows its player into a car as a
 * passenger and leaves with it. Ownership moves to another phone after a knock-down or when the
 * pedestrian walks into another player's area, and the per-phone manager lists move along with it.
 */
#include <cmath>
#include <string>

#include "RidingFixture.h"
#include "platform/nav/NavMeshAgent.h"
#include "world/NPCManager.h"
#include "world/NPCSpawner.h"

namespace ridetest {
namespace {

using engine::Vec3;

TEST_F(Riding, AFollowerSlowsDownNearItsPlayerAndStandsWithinHalfAUnit) {
  Start(1);
  NPCController* npc = Pedestrian(0, SpawnPedestrian(0, Vec3(5, 0, 5)));
  ASSERT_NE(npc, nullptr);
  // The speed limits are checked for moving cases only, so the 0 to 10 of the stopped ones is a
  // filler. At exactly 0.5 the follower already stands; at 0.7 it creeps at 0.52.
  struct Case {
    float distance;
    bool stopped;
    float speedMin, speedMax;
  } cases[] = {{3.0f, false, 1.0f, 1.2f}, {0.7f, false, 0.52f, 0.52f}, {0.5f, true, 0, 10}, {0.3f, true, 0, 10}};
  mc->With(0, [&] {
    npc->followTarget = &Own(0)->gameObject();
    npc->ChangeState(State::Follow);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    const Vec3 me = Own(0)->transform().position();
    // FollowStep is called directly after the pedestrian is placed, so the distance is exactly
    // that of the case.
    mc->With(0, [&] {
      npc->transform().SetPosition(me + Vec3(c.distance, 0, 0));
      if (c.distance > 1) npc->agent->Resume();  // coming from afar it walks
      npc->FollowStep();
    });
    EXPECT_EQ(npc->agent->isStopped, c.stopped);
    if (!c.stopped) {
      EXPECT_GE(npc->agent->speed, c.speedMin - 0.001f);
      EXPECT_LE(npc->agent->speed, c.speedMax + 0.001f);
    }
  }
  ASSERT_EQ(Own(0)->npcFollowControllers.size(), 1u) << "the follower told its player";
  EXPECT_EQ(Own(0)->npcFollowControllers[0].get(), npc);
}

TEST_F(Riding, AFollowerBoardsAfterItsLeaderAndLeavesWithIt) {
  Start(2);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  const int id = SpawnPedestrian(0, Vec3(-3, 0, -3));
  NPCController* npc = Pedestrian(0, id);
  mc->With(0, [&] {
    npc->followTarget = &Own(0)->gameObject();
    // The state to return to, set along with the current one; after the ride the pedestrian must
    // be following again.
    npc->nextState = State::Follow;
    npc->ChangeState(State::Follow);
  });
  mc->RunFor(0.5f);
  // The leader takes the driver's seat first, and the follower then boards without being told to.
  Board(0, car, "door1");
  ASSERT_EQ(SeatOf(0, 0), "Driver");
  ASSERT_TRUE(mc->RunUntil([&] { return npc->transform().parent() != nullptr; }, 900)) << "the follower got in";
  mc->Step(3);
  for (int i = 0; i < 2; ++i) {
    NPCController* copy = Pedestrian(i, id);
    ASSERT_NE(copy->transform().parent(), nullptr);
    EXPECT_EQ(copy->transform().parent()->gameObject().name(), "Passengers") << "phone " << i;
    EXPECT_TRUE(copy->_inCar);
  }
  // One, although two are in the car: the driver is not counted as a passenger.
  EXPECT_EQ(Car(0, car)->passengerCount, 1);

  PressLeave(0);
  // One key press by the leader has to bring out both.
  ASSERT_TRUE(mc->RunUntil([&] { return !npc->_inCar && !Own(0)->_inCar; }, 400));
  mc->Step(3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Pedestrian(i, id)->transform().parent(), nullptr) << "phone " << i;
    EXPECT_FALSE(Pedestrian(i, id)->_inCar);
  }
  EXPECT_EQ(npc->currentState, State::Follow) << "it follows its player again";
  EXPECT_EQ(Car(0, car)->passengerCount, 0);
}

TEST_F(Riding, AFollowerFindingTheCarFullGetsOutAtTheDoorInsteadOfStayingHidden) {
  Start(2);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  Board(0, car, "door1");
  Board(1, car, "door2");  // the only passenger seat
  const int id = SpawnPedestrian(0, Vec3(3, 0, -3));
  NPCController* npc = Pedestrian(0, id);
  // Starts the boarding by hand with both seats taken, skipping the walk to the door.
  mc->With(0, [&] {
    npc->followTarget = &Own(0)->gameObject();
    npc->currentCarController = Car(0, car);
    npc->nextState = State::FollowToDoor;
    npc->EnterCar();
  });
  // Long enough for the attempt to run and fail; the pedestrian must then be outside, visible and
  // following.
  mc->RunFor(1.3f);
  EXPECT_EQ(npc->transform().parent(), nullptr);
  EXPECT_FALSE(npc->_inCar);
  // Either the split figure or the whole-body sprite may be showing, depending on the pose.
  EXPECT_TRUE(npc->corpus->activeSelf() || npc->body->activeSelf()) << "visible";
  EXPECT_EQ(npc->currentState, State::Follow);
}

TEST_F(Riding, AKnockedDownPedestrianGoesToItsAttackersPhoneAndACorpseStaysOne) {
  for (bool dies : {false, true}) {
    SCOPED_TRACE(dies ? "dead" : "alive");
    Start(2);
    // Phone 1 owns the pedestrian and phone 0 strikes it, so the hand-over has to cross phones.
    const int id = SpawnPedestrian(1, Vec3(3, 0, 3));
    const int attacker = Own(0)->view()->id();
    mc->With(0, [&] {
      // From full health 150 kills, while 30 knocks down but leaves 70.
      Pedestrian(0, id)->view()->rpc(&NPCController::RPC_TakeDamage, net::Target::All, Vec3(2, 0, 3),
                                     dies ? 150.0f : 30.0f, std::optional<int>(attacker), false, 1.0f,
                                     std::optional<std::string>());
    });
    ASSERT_TRUE(mc->RunUntil([&] { return Pedestrian(0, id)->view()->owner() == Actor(0); }, 900))
        << "handed to the attacker's phone as it gets up";
    NPCController* npc = Pedestrian(0, id);
    EXPECT_EQ(npc->_isDead, dies);
    // A pedestrian belongs in the list of the phone that owns it, so it must appear in one list
    // and vanish from the other.
    EXPECT_TRUE(mc->scene(0).FindObjectOfType<world::NPCManager>()->NPCControllersList.Contains(npc));
    EXPECT_FALSE(mc->scene(1).FindObjectOfType<world::NPCManager>()->NPCControllersList.Contains(Pedestrian(1, id)));
    // Time in which a corpse could wrongly get up under its new owner, or a living one get stuck
    // lying down.
    mc->RunFor(3.0f);
    if (dies) {
      EXPECT_TRUE(npc->_isDead) << "a corpse stays a corpse";
      EXPECT_NE(npc->currentState, State::Wandering);
      EXPECT_FALSE(npc->_capsuleCollider->enabled());
    } else {
      EXPECT_FALSE(npc->_isDead);
      EXPECT_NE(npc->currentState, State::Falling) << "it went on from the lying pose";
    }
    // Ends this room and its phones, so the second round starts from nothing.
    mc.reset();
  }
}

TEST_F(Riding, AWanderingPedestrianPassesOnlyIntoAnotherPlayersGreenBoxAtMostOnceASecond) {
  Start(2);
  // Phone 0's boxes around the origin; phone 1 looks at x = 10 or, later, far away.
  world::NPCSpawner* boxes0 = mc->With(0, [&] {
    auto& s = mc->scene(0).CreateGameObject("Boxes")->AddComponent<world::NPCSpawner>();
    s.camPos = Vec3(0);
    s.greenBoxSize = Vec3(10, 8, 10);
    s.yellowBoxSize = Vec3(18, 8, 18);
    return &s;
  });
  world::NPCSpawner* boxes1 = mc->With(1, [&] {
    auto& s = mc->scene(1).CreateGameObject("Boxes")->AddComponent<world::NPCSpawner>();
    s.camPos = Vec3(40, 0, 0);
    s.greenBoxSize = Vec3(10, 8, 10);
    s.yellowBoxSize = Vec3(18, 8, 18);
    return &s;
  });
  Own(1)->npcSpawner = boxes1;
  // x = 7 is 33 away from the centre of phone 1's boxes at first, and 3 away once they move to x =
  // 10.
  const int id = SpawnPedestrian(0, Vec3(7, 0, 0));
  NPCController* npc = Pedestrian(0, id);
  npc->spawner = boxes0;
  mc->RunFor(3.5f);
  EXPECT_EQ(npc->view()->owner(), Actor(0)) << "inside no other player's green box it stays";
  // Still the starting value, so no hand-over was made, not even one that came back.
  EXPECT_EQ(npc->lastOwnershipTransferTime, 0.0f);

  boxes1->camPos = Vec3(10, 0, 0);
  // The pedestrian has been wandering for 3.5 s, so it is put back where phone 1's green box now
  // reaches.
  mc->With(0, [&] { npc->transform().SetPosition(Vec3(7, 0, 0)); });
  ASSERT_TRUE(mc->RunUntil([&] { return Pedestrian(1, id)->view()->owner() == Actor(1); }, 200));
  EXPECT_GT(npc->lastOwnershipTransferTime, 0.0f);
  EXPECT_TRUE(Logged(0, "Передача владения объектом " + std::to_string(id)));
  EXPECT_TRUE(mc->scene(1).FindObjectOfType<world::NPCManager>()->NPCControllersList.Contains(Pedestrian(1, id)));
  EXPECT_FALSE(mc->scene(0).FindObjectOfType<world::NPCManager>()->NPCControllersList.Contains(npc));
}

TEST_F(Riding, TakeVariableChangesOnlyTheNamedPlayersCopyAndOnlyFromWhoHandedItOver) {
  Start(4);
  const int id = SpawnPedestrian(0, Vec3(3, 0, 3));
  auto legsShown = [&](int i) { return Pedestrian(i, id)->legs->activeSelf(); };
  // The visible state before the calls; a copy that must ignore them has to match it afterwards.
  bool before[4];
  for (int i = 0; i < 4; ++i) before[i] = legsShown(i);
  mc->With(0, [&] {
    // The flags are the opposite of what is shown, so a copy that wrongly applied them would give
    // itself away.
    Pedestrian(0, id)->view()->rpc(&NPCController::TakeVariable, net::Target::All, 5, false, !before[0], !before[0],
                                   false, false, !before[0], false);
  });
  mc->Step(3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(legsShown(i), before[i]) << "phone " << i << ": meant for player 5";
  // Phone 2 speaks for a hand-over it never made.
  mc->With(2, [&] {
    // This time the addressee is right but the sender is not: phone 0 owns the pedestrian, and
    // phone 2 speaks for it.
    Pedestrian(2, id)->view()->rpc(&NPCController::TakeVariable, net::Target::All, Actor(1), false, true, true, false,
                                   false, !before[1], false);
  });
  mc->Step(3);
  EXPECT_EQ(legsShown(1), before[1]);
  EXPECT_TRUE(Logged(1, "who did not hand pedestrian"));
}

TEST_F(Riding, ALateJoinerAfterAHijackAndAHandOffSeesTheSeatsOwnersAndColours) {
  Start(2);
  // The client is made now but connects after the seats have been taken, so it learns of them by
  // joining.
  const int late = mc->AddClient();
  const int car = SpawnCar(1, Vec3(0, 0.3f, 0), 0, "Car_Van");  // two passenger seats
  CarController* original = Car(1, car);
  // Set by phone 1, the first owner, before phone 0 takes the car over. The colour has to outlast
  // that change of owner.
  original->carSO->colorCar[0].color = engine::Color(0, 1, 0, 1);
  mc->With(1, [&] { original->SendAppearance(); });
  MakeTraffic(car);
  // Boarding as the driver makes phone 0 the owner, as checked below; phone 1 then rides as a
  // passenger in its former car.
  Board(0, car, "door1");
  Board(1, car, "door2");
  ASSERT_EQ(Car(0, car)->view()->owner(), Actor(0));
  const int follower = SpawnPedestrian(0, Vec3(4, 0, 4));
  mc->With(0, [&] {
    NPCController* npc = Pedestrian(0, follower);
    npc->currentCarController = Car(0, car);
    npc->EnterCar();
  });
  mc->RunFor(1.3f);
  ASSERT_TRUE(mc->Connect(late));
  // The scene and the pool are ready before the room is joined, since what already exists there is
  // created on arrival.
  ASSERT_TRUE(mc->net(late).loadLevel("RideTestScene"));
  mc->net(late).setPool(std::make_shared<world::LocalPrefabPool>(mc->scene(late)));
  ASSERT_TRUE(mc->JoinRoom(late, "ride"));
  ASSERT_TRUE(mc->RunUntil([&] { return Car(late, car) && Character(late, 0) && Character(late, 1); }, 300));
  mc->Step(5);
  EXPECT_EQ(SeatOf(late, 0), "Driver");
  EXPECT_EQ(SeatOf(late, 1), "Passengers");
  NPCController* npc = Pedestrian(late, follower);
  ASSERT_NE(npc, nullptr);
  ASSERT_NE(npc->transform().parent(), nullptr) << "the pedestrian's seat too";
  EXPECT_EQ(npc->transform().parent()->gameObject().name(), "Passengers");
  EXPECT_EQ(Car(late, car)->view()->owner(), Actor(0));
  EXPECT_FALSE(Car(late, car)->isFollowingWaypoints) << "the AI is off";
  auto body = Car(late, car)->spriteDetailCar[0]->material;
  ASSERT_TRUE(body);
  // Green as (0, 1, 0, 1) reads back as 00FF00FF.
  EXPECT_EQ(engine::ToHtmlStringRGBA(body->GetColor("_ColorB1")), "00FF00FF") << "the first owner's colours";
}

}  // namespace
}  // namespace ridetest
