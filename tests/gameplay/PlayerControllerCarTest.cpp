/*
 * Plays whole car rides on several simulated phones and compares what each phone ends up showing.
 * A test spawns a car on one phone, boards characters through named doors, runs simulated time so
 * that the network calls and boarding finish, then reads seats, owners and flags from each phone's
 * own copy. Actions go through the phone that owns the character or car, while the checks usually
 * loop over all phones. The tests cover entering, leaving, leaning out, the radio, wrecks, lost
 * cars and calls that must be refused.
 */
#include <cmath>
#include <string>

#include "RidingFixture.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Input.h"
#include "gameplay/cars/RadioController.h"

namespace ridetest {
namespace {

using engine::Vec3;

// Three phones keep the roles apart: phone 2 owns the car, phone 0 takes it, and phone 1 only
// watches, which shows that the result reaches a phone with no part in it.
TEST_F(Riding, HijackingATrafficCarAnotherPhoneOwnsHandsItOverAndDrivesEverywhere) {
  Start(3);
  const int car = SpawnCar(2, Vec3(0, 0.3f, 0));
  MakeTraffic(car);
  // Taken before boarding, because the ousted driver must add exactly one pedestrian.
  const int pedsBefore = PedestrianCount(1);
  Board(0, car, "door1");

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CarController* c = Car(i, car);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(SeatOf(i, 0), "Driver");
    EXPECT_EQ(c->view()->owner(), Actor(0)) << "the car's owner handed it over";
    EXPECT_FALSE(c->npcControlled) << "the pedestrian driver is out";
    EXPECT_FALSE(c->isFollowingWaypoints) << "the AI is off";
    EXPECT_TRUE(Character(i, 0)->_inCar);
  }
  EXPECT_TRUE(Car(0, car)->IsPlayerControlled);
  // The punch, on another phone's copy of the hijacker.
  PlayerController* seen = Character(1, 0);
  ASSERT_NE(seen->shootSoundAS, nullptr);
  EXPECT_FALSE(seen->shootSoundAS->played().empty()) << "the bare-hands hit sound";
  // The ousted driver is thrown out by the centre exit, on every phone.
  EXPECT_EQ(PedestrianCount(1), pedsBefore + 1);
  // Checks each pedestrian in phone 0's scene, not just the ousted driver, so one placed elsewhere
  // in this test would fail it. Exit point 2 is the centre one.
  for (auto* npc : mc->scene(0).FindObjectsOfType<NPCController>())
    EXPECT_LT(engine::Distance(npc->transform().position(), Car(0, car)->ExitPoint(2)->position()), 1.5f);

  // The drive is seen everywhere.
  const Vec3 start = Car(1, car)->transform().position();
  // Only phone 0 gets input; the other copies can move only by what they receive. The half second
  // after the release gives them time to catch up before the distances are compared.
  mc->client(0).input().SetAxis("Vertical", 1);
  mc->RunFor(2.0f);
  mc->client(0).input().SetAxis("Vertical", 0);
  mc->RunFor(0.5f);
  for (int i = 0; i < 3; ++i)
    EXPECT_GT(engine::Distance(Car(i, car)->transform().position(), start), 1.0f) << "phone " << i;
}

TEST_F(Riding, ASecondPlayerSitsAsPassengerAndBothGetOutOnFoot) {
  Start(2);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  // The order matters: the first to board takes the wheel and the car's ownership, and the second
  // must change neither.
  Board(0, car, "door1");
  Board(1, car, "door2");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SeatOf(i, 0), "Driver");
    EXPECT_EQ(SeatOf(i, 1), "Passengers");
    EXPECT_EQ(Car(i, car)->view()->owner(), Actor(0)) << "a passenger takes no car";
  }
  // The passenger leaves first, then the driver with no step asked for in between, so both exits
  // overlap within the 1.5 seconds that follow.
  PressLeave(1);
  PressLeave(0);
  mc->RunFor(1.5f);
  // Each phone is asked about both characters, so a seat left occupied on just one remote copy is
  // caught.
  for (int i = 0; i < 2; ++i)
    for (int who = 0; who < 2; ++who) {
      EXPECT_EQ(SeatOf(i, who), "");
      EXPECT_FALSE(Character(i, who)->_inCar);
    }
  EXPECT_EQ(NearestExit(0, car), 0) << "the driver by the left door";
  EXPECT_EQ(NearestExit(1, car), 1) << "the passenger by the right door";
  EXPECT_FALSE(Own(0)->_isEjection) << "a slow car lets its driver walk out";
  // Both counters must be back at zero, or the car would still count people who have left.
  EXPECT_EQ(Car(0, car)->driverCount, 0);
  EXPECT_EQ(Car(0, car)->passengerCount, 0);
}


// The car a player sits in plays its radio clear and takes the match screen's radio; out again,
// it is muffled and the radio button and panel go. Nothing of it happens on the other phone.
TEST_F(Riding, TheCarsRadioIsClearAndHoldsTheScreensRadioWhileThePlayerSitsInIt) {
  Start(2);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  auto* hub = mc->scene(0).FindObjectOfType<rooms::PlayerManager>();
  ASSERT_NE(hub, nullptr);
  // Kept from before boarding, so the later check proves that the screen holds this very radio and
  // not merely some radio.
  gameplay::RadioController* radio = Car(0, car)->radioController.get();
  ASSERT_NE(radio, nullptr) << "every shipped car carries a radio";
  ASSERT_TRUE(radio->lowPassFilter);
  EXPECT_EQ(Own(0)->radioButton(), hub->radioButton.get());
  EXPECT_EQ(Character(1, 0)->radioButton(), nullptr) << "a remote copy has no radio button";

  Board(0, car, "door1");
  EXPECT_FALSE(radio->lowPassFilter->enabled()) << "clear inside";
  EXPECT_EQ(hub->radioHolder.get(), radio) << "the screen's radio plays this car's";
  EXPECT_TRUE(hub->radioButton->activeSelf());
  EXPECT_FALSE(mc->scene(1).FindObjectOfType<rooms::PlayerManager>()->radioButton->activeSelf());

  // Opened by hand so that leaving has a panel to close; otherwise the last check could pass on a
  // panel that was never shown.
  hub->radioPanel->SetActive(true);
  PressLeave(0);
  mc->RunFor(1.5f);
  EXPECT_EQ(SeatOf(0, 0), "");
  EXPECT_TRUE(radio->lowPassFilter->enabled()) << "muffled outside";
  EXPECT_FALSE(hub->radioButton->activeSelf());
  EXPECT_FALSE(hub->radioPanel->activeSelf());
}

// Getting out, for players (driver or passenger) and pedestrians (passengers only): walking out by
// the free preferred door when slow, thrown when fast or when both doors are blocked.
struct ExitCase {
  // Becomes part of the generated test's name, so it must be unique in the table and use only
  // letters, digits and underscores.
  const char* name;
  // For a pedestrian the passenger flag is not read, since the test always seats it under the
  // passenger seat.
  bool pedestrian, passenger;
  float speed;  // signed, along the nose
  bool blockLeft, blockRight;
  int exit;          // 0 left, 1 right, 2 centre
  bool thrown;
  // In degrees. Walking out gives 90 by the left door and -90 by the right; a forward throw gives
  // -45 on the left and 45 on the right, and the centre exit gives 0.
  float turn;        // body heading against the car's yaw
  // Compared with speed times mass, so a throw of 2 on a body of mass 2 means a speed of 1. Read
  // only when thrown is true; the walking rows hold 0.
  float force;       // of the throw
};

class RidingExits : public Riding, public ::testing::WithParamInterface<ExitCase> {};

// Seats one person, blocks doors as the row asks, sets the car's speed and triggers the exit in
// the same frame, then checks where, how fast and facing which way the person comes out.
TEST_P(RidingExits, LeaveByTheRightDoorAtTheRightSpeed) {
  const ExitCase& c = GetParam();
  Start(1);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  CarController* cc = Car(0, car);
  NPCController* npc = nullptr;
  if (c.pedestrian) {
    npc = Pedestrian(0, SpawnPedestrian(0, Vec3(0, 0, 3)));
    ASSERT_NE(npc, nullptr);
    // The car is assigned directly and before EnterCar, so the case does not depend on a
    // pedestrian choosing a car by itself.
    mc->With(0, [&] {
      npc->currentCarController = cc;
      npc->EnterCar();
    });
    // Long enough for boarding to finish; the next line confirms it before the exit is tried.
    mc->RunFor(1.2f);
    ASSERT_EQ(npc->transform().parent(), cc->passenger.get());
  } else {
    if (c.passenger) {
      // The driver's seat is taken by a stand-in, so the character sits beside it.
      engine::GameObject* stand = mc->With(0, [&] { return mc->scene(0).CreateGameObject("StandIn", cc->driver.get()); });
      ASSERT_NE(stand, nullptr);
    }
    Board(0, car, c.passenger ? "door2" : "door1");
    ASSERT_EQ(SeatOf(0, 0), c.passenger ? "Passengers" : "Driver");
  }
  // Walls just beyond the car's sides (its left is +z at heading 0).
  const Vec3 at = cc->transform().position();
  // The wall is 0.2 thick and centred 0.95 from the car's middle, so its near face stands at 0.85.
  // It is 4 long, to cover the whole door side.
  if (c.blockLeft) Wall(Vec3(at.x, 0.5f, at.z + 0.95f), Vec3(4, 1, 0.2f));
  if (c.blockRight) Wall(Vec3(at.x, 0.5f, at.z - 0.95f), Vec3(4, 1, 0.2f));
  // Lets the physics take in the new walls before the exit looks for free space.
  mc->Step(2);
  // Heading and exit position are read before the car gets its speed. The exit points belong to
  // the car and move with it, so reading them later would compare the person with a door that has
  // driven on.
  const float yaw = cc->Yaw();
  engine::Transform* exitPoint = cc->ExitPoint(c.exit);
  const Vec3 exitAt = exitPoint->position();
  auto* body = c.pedestrian ? npc->body.get() : Own(0)->body.get();
  physics::Rigidbody* rb = c.pedestrian ? npc->rb.get() : Own(0)->rb.get();
  // No frame runs between this and the exit call, so velocity and dotForward are both set here and
  // must agree. At -2.4 the velocity points against the nose and dotForward is negative.
  mc->With(0, [&] {
    cc->_rigidbody->SetVelocity(cc->Nose() * c.speed);
    cc->dotForward = c.speed;
  });
  if (c.pedestrian) {
    mc->With(0, [&] { npc->GetOutCar(); });
  } else {
    // The flag is up only during the call, like a single button press; left up, it could act again
    // in later frames.
    mc->With(0, [&] {
      Own(0)->_isOutCarPressed = true;
      Own(0)->GetOutCar();
      Own(0)->_isOutCarPressed = false;
    });
  }
  // A throw is measured after a single step, while the body still has nearly all of its starting
  // speed; friction and drag would lower it later. Walking out takes time, so that branch waits
  // instead, for up to 200 steps.
  if (c.thrown) {
    mc->Step(1);
    EXPECT_TRUE(c.pedestrian ? npc->_isEjection : Own(0)->_isEjection);
    EXPECT_NEAR(rb->speed() * rb->mass(), c.force, 0.35f) << "the throw's force";
  } else {
    // Checked as it steps out: a pedestrian walks on at once.
    ASSERT_TRUE(mc->RunUntil([&] { return !(c.pedestrian ? npc->_inCar : Own(0)->_inCar); }, 200));
    EXPECT_FALSE(c.pedestrian ? npc->_isEjection : Own(0)->_isEjection) << "walked out";
  }
  // The person must no longer hang under a seat, or would go on moving with the car.
  EXPECT_EQ(c.pedestrian ? npc->transform().parent() : Own(0)->transform().parent(), nullptr);
  EXPECT_FALSE(c.pedestrian ? npc->_inCar : Own(0)->_inCar);
  EXPECT_LT(Flat(c.pedestrian ? npc->transform().position() : Own(0)->transform().position(), exitAt), 0.35f);
  const Vec3 up = body->transform().up();
  const float heading = std::atan2(up.x, up.z) * engine::kRad2Deg;
  // The body's up axis serves as its heading: pointing along +x gives 90, along +z gives 0. The
  // remainder removes full turns: heading 170, yaw -100 and turn -90 add up to 360, which counts
  // as 0.
  EXPECT_NEAR(std::remainder(heading - yaw - c.turn, 360.0f), 0.0f, 1.0f) << "the body's heading";
}

// The driver prefers exit 0 and passengers exit 1. One blocked side sends a slow leaver to the
// other door, still walking. With both blocked it is exit 2 and a throw of 4, whether the car
// stands or moves at 2.4, while a throw through a side door has 2.
INSTANTIATE_TEST_SUITE_P(
    Table, RidingExits,
    ::testing::Values(
        ExitCase{"DriverSlowFree", false, false, 0, false, false, 0, false, 90, 0},
        ExitCase{"DriverFastForward", false, false, 2.4f, false, false, 0, true, -45, 2},
        ExitCase{"DriverFastBackward", false, false, -2.4f, false, false, 0, true, -135, 2},
        ExitCase{"DriverSlowLeftBlocked", false, false, 0, true, false, 1, false, -90, 0},
        ExitCase{"PassengerSlowFree", false, true, 0, false, false, 1, false, -90, 0},
        ExitCase{"PassengerFastForward", false, true, 2.4f, false, false, 1, true, 45, 2},
        ExitCase{"PassengerSlowRightBlocked", false, true, 0, false, true, 0, false, 90, 0},
        ExitCase{"BothBlockedSlow", false, false, 0, true, true, 2, true, 0, 4},
        ExitCase{"BothBlockedFast", false, true, 2.4f, true, true, 2, true, 0, 4},
        ExitCase{"PedestrianSlowFree", true, true, 0, false, false, 1, false, -90, 0},
        ExitCase{"PedestrianFastForward", true, true, 2.4f, false, false, 1, true, 45, 2},
        ExitCase{"PedestrianSlowRightBlocked", true, true, 0, false, true, 0, false, 90, 0},
        ExitCase{"PedestrianBothBlocked", true, true, 0, true, true, 2, true, 0, 4}),
    [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

TEST_F(Riding, APassengerLeansOutRightAndTheDriverLeftWhileAimingUnlessThatSideIsBlocked) {
  // Only the wall on the person's own side matters. The passenger leans with the left blocked but
  // not with the right blocked, and the driver the other way round. The last row has free sides
  // but no aiming, so nobody leans.
  struct Case {
    bool passenger, blockLeft, blockRight, aim, leans;
  } cases[] = {{true, false, false, true, true},  {true, true, false, true, true},   {true, false, true, true, false},
               {false, false, false, true, true}, {false, false, true, true, true},  {false, true, false, true, false},
               {true, false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "passenger " << c.passenger << " blocked " << c.blockLeft << c.blockRight);
    // Each case gets its own session, dropped at the end of the loop body, so walls and seats of
    // one case cannot affect the next.
    Start(2);
    const int car = SpawnCar(1, Vec3(0, 0.3f, 0));
    // A passenger case needs somebody at the wheel first; in a driver case phone 1 stays on foot.
    if (c.passenger) Board(1, car, "door1");
    Board(0, car, c.passenger ? "door2" : "door1");
    ASSERT_EQ(SeatOf(0, 0), c.passenger ? "Passengers" : "Driver");
    const Vec3 at = Car(0, car)->transform().position();
    if (c.blockLeft) Wall(Vec3(at.x, 0.5f, at.z + 0.95f), Vec3(4, 1, 0.2f));
    if (c.blockRight) Wall(Vec3(at.x, 0.5f, at.z - 0.95f), Vec3(4, 1, 0.2f));
    if (c.aim) Own(0)->joystickCorpus->SetInput(0.3f, 0.3f);
    // The stick is still held during these frames and the checks after them, because leaning lasts
    // only while aiming.
    mc->Step(3);
    EXPECT_EQ(Own(0)->leaning(), c.leans);
    EXPECT_EQ(Own(0)->corpus->activeSelf(), c.leans) << "the upper body shows while leaning";
    EXPECT_EQ(Own(0)->_capsuleCollider->enabled(), c.leans) << "a leaning character can be hit";
    if (c.aim) Own(0)->joystickCorpus->ResetInput();
    mc.reset();
  }
}

TEST_F(Riding, EnterPressedWhileKnockedBackOrStandingUpDoesNothing) {
  Start(1);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  // Runs the same attempt once per flag through member pointers, so each flag has to stop boarding
  // on its own.
  for (bool PlayerController::*flag : {&PlayerController::_isFallExplosion, &PlayerController::_standUpAnim,
                                       &PlayerController::_isEjection}) {
    Own(0)->*flag = true;
    PressEnterAt(0, car, "door1");
    // Waits out a full boarding time, so a delayed entry would show up too.
    mc->RunFor(1.2f);
    EXPECT_FALSE(Own(0)->_inCar);
    EXPECT_EQ(SeatOf(0, 0), "");
    // Back on its feet, as the stand-up clip's end leaves it.
    Own(0)->_isFallExplosion = Own(0)->_standUpAnim = Own(0)->_isEjection = false;
  }
  // The same door of the same car now works, which shows that the flags stopped the earlier tries
  // and not the place or the car.
  Board(0, car, "door1");
  EXPECT_EQ(SeatOf(0, 0), "Driver") << "and on its feet it gets in";
}

// Both players try for a car owned by a third phone, so neither has the advantage of owning it
// already.
TEST_F(Riding, TwoPlayersTakingTheFreeDriversSeatAtOnceLeaveOneDriverAndTheOtherOut) {
  Start(3);
  const int car = SpawnCar(2, Vec3(0, 0.3f, 0));
  MakeTraffic(car);
  engine::GameObject* d1 = Door(0, car, "door1");
  engine::GameObject* d2 = Door(1, car, "door2");
  // Multiplying by (1, 0, 1) drops the door's height: a door at (0.2, 0.6, 0.9) gives a standing
  // point of (0.2, 0, 0.9) on the ground.
  StandAt(0, d1->transform().position() * Vec3(1, 0, 1));
  StandAt(1, d2->transform().position() * Vec3(1, 0, 1));
  mc->Step(2);
  // Both keys go down before the next step, so the two requests start together and neither phone
  // can see the other's result first.
  mc->client(0).input().SetKey("f", true);
  mc->client(1).input().SetKey("f", true);
  mc->Step(4);
  mc->client(0).input().SetKey("f", false);
  mc->client(1).input().SetKey("f", false);
  mc->RunFor(3.5f);
  // Who wins is left open. The winner is read from phone 2, which does not compete, and -1 means
  // that the car went to neither.
  const int owner = Car(2, car)->view()->owner();
  const int winner = owner == Actor(0) ? 0 : owner == Actor(1) ? 1 : -1;
  ASSERT_NE(winner, -1) << "one of them has the car";
  const int loser = 1 - winner;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Car(i, car)->view()->owner(), owner);
    EXPECT_EQ(SeatOf(i, winner), "Driver");
    EXPECT_EQ(SeatOf(i, loser), "") << "the other got out";
    EXPECT_FALSE(Character(i, loser)->_inCar);
    // Exactly one child under the driver's seat: two would mean both were seated, and none that
    // the winner was lost.
    EXPECT_EQ(Car(i, car)->driver->childCount(), 1);
  }
  EXPECT_FALSE(Car(loser, car)->IsPlayerControlled);
}

TEST_F(Riding, AWreckedCarThrowsItsOccupantsOutAndTakesNoneIntoItsNextLife) {
  Start(2);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  Board(0, car, "door1");
  Board(1, car, "door2");
  // Noted before the wreck. Seated characters hang under the car, so these ids show later that
  // removing the car did not remove their views as well.
  const int view0 = Own(0)->view()->id(), view1 = Own(1)->view()->id();
  // The damage call goes to all phones from phone 0, which both spawned and drives the car.
  mc->With(0, [&] {
    Car(0, car)->view()->rpc(&CarController::RPC_TakeDamage, net::Target::All, Vec3(0), Vec3(0), 1000.0f, true, false);
  });
  mc->RunFor(0.5f);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Car(i, car), nullptr) << "the wreck is gone";
    for (int who = 0; who < 2; ++who) {
      PlayerController* pc = Character(i, who);
      ASSERT_NE(pc, nullptr) << "the occupants stay in the match";
      EXPECT_EQ(pc->transform().parent(), nullptr);
      EXPECT_TRUE(pc->gameObject().activeInHierarchy());
    }
    EXPECT_NE(mc->net(i).findView(view0), nullptr);
    EXPECT_NE(mc->net(i).findView(view1), nullptr);
  }
  EXPECT_TRUE(Own(0)->_isDead) << "the wreck kills its driver";
  EXPECT_FALSE(Own(0)->_inCar);
  // The pool hands the same car out again: empty.
  const int again = SpawnCar(0, Vec3(5, 0.3f, 5));
  for (int i = 0; i < 2; ++i) {
    // The seats are looked up on the car's next use, where an occupant kept from the last ride
    // would appear as a child.
    for (const char* seat : {"Driver", "Passengers"}) {
      engine::Transform* t = Car(i, again)->transform().Find(seat);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->childCount(), 0) << seat;
    }
  }
  // Gives the respawn time to finish; the driver was still dead half a second after the wreck.
  mc->RunFor(4.0f);
  EXPECT_FALSE(Own(0)->_isDead) << "back after the respawn";
}

TEST_F(Riding, ACarTakenAwayDuringBoardingSeatsNobodyEvenWhenThePoolHandsItOutAgain) {
  Start(2);
  const int car = SpawnCar(1, Vec3(0, 0.3f, 0));
  PressEnterAt(0, car, "door1");
  // Boarding has begun but is not finished, so the car vanishes between the key press and the
  // seating.
  mc->RunFor(0.3f);
  ASSERT_TRUE(Own(0)->_inCar) << "boarding";
  // The owner destroys the car and spawns another at the same spot with no wait in between. A
  // boarding that still held the old object could otherwise seat the player in the new car.
  mc->With(1, [&] { mc->net(1).destroy(&Car(1, car)->gameObject()); });
  const int again = SpawnCar(1, Vec3(0, 0.3f, 0));
  // Runs past the moment when the interrupted boarding would have seated the player.
  mc->RunFor(1.2f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SeatOf(i, 0), "");
    EXPECT_EQ(Car(i, again)->transform().Find("Driver")->childCount(), 0);
  }
  EXPECT_FALSE(Own(0)->_inCar);
  EXPECT_TRUE(Own(0)->_isDead) << "the car's loss during boarding kills";
  EXPECT_TRUE(Own(0)->body->activeSelf() || Own(0)->corpus->activeSelf()) << "visible again";
}

TEST_F(Riding, ThePlayerWhoseCarOthersRideLeavesAndTheyAreThrownOutAlive) {
  Start(3);
  const int car = SpawnCar(2, Vec3(0, 0.3f, 0));
  Board(0, car, "door1");
  Board(1, car, "door2");
  // The test means something only if the car belongs to the player about to leave, so that is
  // checked first.
  ASSERT_EQ(Car(1, car)->view()->owner(), Actor(0));
  mc->net(0).leaveRoom();
  mc->RunFor(1.0f);
  // Starts at 1 because phone 0 has left the room.
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Car(i, car), nullptr) << "its car went with it";
    ASSERT_NE(Character(i, 1), nullptr);
    EXPECT_EQ(SeatOf(i, 1), "");
  }
  EXPECT_FALSE(Own(1)->_inCar);
  EXPECT_FALSE(Own(1)->_isDead);
  // A second later the throw may be at one of several stages, so being in flight, standing up or
  // showing the whole body all count.
  EXPECT_TRUE(Own(1)->_isEjection || Own(1)->_standUpAnim || Own(1)->body->activeSelf()) << "thrown out";
}

TEST_F(Riding, ForgedSeatDoorAndOwnershipCallsAreDroppedAndLogged) {
  Start(2);
  const int car = SpawnCar(0, Vec3(0, 0.3f, 0));
  PlayerController* victim = Character(1, 0);
  // Seats, the in-car flag and door looks may be changed only by the character's owner, so phone 0
  // must ignore all three calls.
  mc->With(1, [&] {
    // Phone 1 speaks for phone 0's character.
    victim->view()->rpc("SetParent", net::Target::All, {net::Value(car), net::Value(std::string("Driver"))});
    victim->view()->rpc("NowInCar", net::Target::All, {net::Value(true)});
    victim->view()->rpc("ChangeMaterialCharDoor", net::Target::All, {net::Value(car), net::Value(0)});
  });
  mc->Step(3);
  EXPECT_EQ(SeatOf(0, 0), "");
  EXPECT_FALSE(Own(0)->_inCar);
  // The owner's own calls with bad numbers: no car, no seat, no door.
  const engine::MaterialPtr doorBefore = Car(1, car)->getInCarSpriteChar[0]->material;
  // Here the sender is entitled but the values are not usable: a view id no car has, an unknown
  // seat name, and door numbers above and below the range. Each must be dropped without changing a
  // seat or a door.
  mc->With(0, [&] {
    Own(0)->view()->rpc("SetParent", net::Target::All, {net::Value(424242), net::Value(std::string("Driver"))});
    Own(0)->view()->rpc("SetParent", net::Target::All, {net::Value(car), net::Value(std::string("Roof"))});
    Own(0)->view()->rpc("ChangeMaterialCharDoor", net::Target::All, {net::Value(car), net::Value(7)});
    Own(0)->view()->rpc("ChangeMaterialCharDoor", net::Target::All, {net::Value(car), net::Value(-1)});
  });
  mc->Step(3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SeatOf(i, 0), "");
    EXPECT_TRUE(Logged(i, "Target car view is null when trying to set to Driver."));
    EXPECT_TRUE(Logged(i, "Unknown target parent type."));
    EXPECT_TRUE(Logged(i, "has no door 7"));
  }
  // Also covers door -1, for which no log line is checked: the first door must keep the material
  // it had before.
  EXPECT_EQ(Car(1, car)->getInCarSpriteChar[0]->material, doorBefore);
  // The car asked for without sitting at its wheel.
  mc->With(1, [&] { Car(1, car)->view()->rpc("RequestCarOwnership", net::Target::All, {net::Value(Actor(1))}); });
  mc->Step(3);
  EXPECT_EQ(Car(0, car)->view()->owner(), Actor(0));
  EXPECT_TRUE(Logged(0, "without sitting in its driver's seat"));
}

}  // namespace
}  // namespace ridetest
