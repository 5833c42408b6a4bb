/*
 * Checks the spawner that fills a ring around the camera with pedestrians, cars and weapon
 * pickups. The first tests cover the box geometry alone, with a real camera or none. The later
 * ones run in a fixture that builds the same street on one or more simulated phones and writes the
 * spawner's boxes by hand. A typical ring test arms the weapon data, places players, points the
 * view with Look, runs one Pass and then reads counters, registries and the log. Because attempts
 * are made when a spot enters the ring, the order of Look and Pass calls decides what is created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/engine/Engine.h"
#include "world/LocalPrefabPool.h"
#include "world/NPCSpawner.h"

using namespace engine;
using namespace world;

namespace {

TEST(NPCSpawnerBox, StrictInXAndZOnly) {
  const Vec3 centre{10.0f, 3.0f, -5.0f};
  const Vec3 size{4.0f, 8.0f, 6.0f};  // x 8..12, z -8..-2
  struct Case {
    Vec3 point;
    bool inside;
    const char* what;
  } cases[] = {
      {{10.0f, 3.0f, -5.0f}, true, "the centre"},
      {{10.0f, 500.0f, -5.0f}, true, "far above: the height is ignored"},
      {{11.99f, 0.0f, -2.01f}, true, "just inside a corner"},
      {{12.0f, 0.0f, -5.0f}, false, "on the right border"},
      {{8.0f, 0.0f, -5.0f}, false, "on the left border"},
      {{10.0f, 0.0f, -2.0f}, false, "on the upper border"},
      {{10.0f, 0.0f, -8.0f}, false, "on the lower border"},
      {{13.0f, 0.0f, -5.0f}, false, "outside in x"},
      {{10.0f, 0.0f, 1.0f}, false, "outside in z"},
  };
  for (const Case& c : cases) EXPECT_EQ(NPCSpawner::IsWaypointInBox(c.point, centre, size), c.inside) << c.what;
  // With size zero both borders coincide with the centre, and since the comparison is strict even
  // the centre itself falls outside.
  EXPECT_FALSE(NPCSpawner::IsWaypointInBox(centre, centre, Vec3(0.0f))) << "an empty box holds nothing";
}

TEST(NPCSpawnerBox, BoxesFollowTheCameraEveryFrame) {
  Client client(ClientOptions{"spawner", 1, "", "", std::make_shared<Content>()});
  CurrentClientScope scope(client);
  client.app().screenWidth = 1080;
  client.app().screenHeight = 1920;
  GameObject* go = client.scene().CreateGameObject("Main Camera");
  go->transform().SetPosition({10.0f, 20.0f, -5.0f});
  go->transform().SetRotation(Euler(90.0f, 0.0f, 0.0f));
  auto& cam = go->AddComponent<Camera>();
  cam.fieldOfView = 60.0f;
  auto& spawner = go->AddComponent<NPCSpawner>();
  // One frame lets the spawner find the camera on its own object, read the screen size and compute
  // the boxes that are checked below.
  client.Step(0.02f);

  ASSERT_EQ(spawner.mainCam.get(), &cam);
  EXPECT_EQ(spawner.screenWidth, 1080);
  EXPECT_EQ(spawner.screenHeight, 1920);
  // The ground 20 below a 60 degree camera: 2 x 20 x tan 30 deep, 1080/1920 of that wide.
  const float depth = 2.0f * 20.0f * std::tan(30.0f * kDeg2Rad);
  // Worked through: depth is 40 x tan 30 = about 23.09, and 1080/1920 of that gives a width of
  // about 12.99. The yellow box adds 4 to x and z, which is 2 on either side, and leaves the
  // height at 8.
  const float width = depth * 1080.0f / 1920.0f;
  EXPECT_NEAR(spawner.greenBoxSize.x, width, 1e-3f);
  EXPECT_FLOAT_EQ(spawner.greenBoxSize.y, 8.0f);
  EXPECT_NEAR(spawner.greenBoxSize.z, depth, 1e-3f);
  EXPECT_NEAR(spawner.yellowBoxSize.x, width + 4.0f, 1e-3f);
  EXPECT_FLOAT_EQ(spawner.yellowBoxSize.y, 8.0f);
  EXPECT_NEAR(spawner.yellowBoxSize.z, depth + 4.0f, 1e-3f);
  EXPECT_EQ(spawner.camPos, Vec3(10.0f, 20.0f, -5.0f));

  // The screen size is taken once; the camera's moves are followed.
  client.app().screenWidth = 10;
  // Height 10 instead of 20 halves the visible ground, so depth and width must both halve. Had the
  // new screen width of 10 been read, the box would be far narrower than half and the x check
  // would fail.
  go->transform().SetPosition({-30.0f, 10.0f, 40.0f});
  client.Step(0.02f);
  EXPECT_EQ(spawner.camPos, Vec3(-30.0f, 10.0f, 40.0f));
  EXPECT_NEAR(spawner.greenBoxSize.z, depth * 0.5f, 1e-3f);
  EXPECT_NEAR(spawner.greenBoxSize.x, width * 0.5f, 1e-3f);
  // The halved green box reaches width x 0.25 from the camera, about 3.25. This point lies 1
  // beyond that border, and the yellow border lies 2 beyond it, so the point is in yellow but not
  // in green.
  const Vec3 edge{-30.0f + width * 0.25f + 1.0f, 0.0f, 40.0f};
  EXPECT_FALSE(NPCSpawner::IsWaypointInBox(edge, spawner.camPos, spawner.greenBoxSize));
  EXPECT_TRUE(NPCSpawner::IsWaypointInBox(edge, spawner.camPos, spawner.yellowBoxSize));
}

TEST(NPCSpawnerBox, WithoutACameraTheBoxesStayEmpty) {
  Client client(ClientOptions{"spawner", 1, "", "", std::make_shared<Content>()});
  CurrentClientScope scope(client);
  auto& spawner = client.scene().CreateGameObject("NoCamera")->AddComponent<NPCSpawner>();
  client.Step(0.02f);
  EXPECT_FALSE(spawner.mainCam);
  EXPECT_EQ(spawner.yellowBoxSize, Vec3(0.0f));
}

}  // namespace

// ---- the ring passes, on a small street under a scripted camera ----------------------------------

#include "platform/engine/EngineTypes.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/net/NetView.h"
#include "platform/net/RegisterTypes.h"
#include "support/MultiClient.h"
#include "world/CarNPCManager.h"
#include "world/NPCManager.h"
#include "world/PlayerBoxes.h"
#include "world/RegisterTypes.h"
#include "world/TakeWeapon.h"
#include "world/TrafficCar.h"
#include "world/WaypointDistrict.h"
#include "world/WaypointGroup.h"
#include "world/WaypointManager.h"
#include "world/WeaponSpawnManager.h"

namespace {

struct RingWalker : Pedestrian {
  Quat thrownFacing = QuatIdentity();
  GameObject* thrownAt = nullptr;
  void FallForwardTest(Quat rotation, GameObject* target) override {
    thrownFacing = rotation;
    thrownAt = target;
  }
  void Reactivated(NPCSpawner*) override {}
};

// Remembers which spawner handed the car over. A null value means BecomeTraffic was never called
// on it.
struct RingCar : Component, TrafficCar {
  NPCSpawner* by = nullptr;
  void BecomeTraffic(NPCSpawner& s, CarNPCManager&) override { by = &s; }
};

// A player whose phone's camera sees `green` around `centre`.
struct RingPlayer : Component, PlayerBoxes {
  // Plain fields rather than constants, so that a test can move a player or resize its view after
  // the spawner has already listed it.
  Vec3 centre{0.0f}, green{0.0f};
  Vec3 BoxCentre() const override { return centre; }
  Vec3 GreenBox() const override { return green; }
};

// Registers the component types before building the templates that name them, then returns the
// content that the phones of one test share. Car1 and Car10 are both present because one name is a
// prefix of the other, which would expose a template check that compares only the beginning of a
// name.
std::shared_ptr<Content> RingContent() {
  RegisterEngineTypes();
  net::RegisterTypes();
  world::RegisterTypes();
  auto& r = ComponentRegistry::Global();
  r.Register<RingWalker>("RingWalker");
  r.Register<RingCar>("RingCar");
  auto c = std::make_shared<Content>();
  c->AddTemplate("Walker", Json::parse(R"({"name": "Walker", "components": [{"type": "NetView"}, {"type": "RingWalker"}]})"));
  for (const char* car : {"Car1", "Car10", "Car2"})
    c->AddTemplate(car, Json::parse(std::string(R"({"name": ")") + car +
                                    R"(", "components": [{"type": "NetView"}, {"type": "RingCar"}]})"));
  c->AddTemplate("Pickup", Json::parse(R"({"name": "Pickup", "components": [{"type": "TakeWeapon"}]})"));
  return c;
}

// Phone i's spawner over a street along x: waypoints every 2 m from x = 0 to 38 at z = 0, in
// one district (x -1..39, z -5..5), with pickup spots beside them. The camera is scripted: the
// test sets its boxes, so the ring is exactly what a test says.
class Ring : public ::testing::Test {
 protected:
  // Joins the room first and builds the street afterwards, phone by phone and inside that phone's
  // client scope. The ascending order matters: Build appends to the weapons vector, and Arm later
  // uses the phone number as the index into it. A failed ASSERT leaves only this helper, not the
  // calling test.
  void Start(int phones) {
    testsupport::MultiClientOptions o;
    o.content = RingContent();
    mc = std::make_unique<testsupport::MultiClient>(phones, o);
    ASSERT_TRUE(mc->StartRoom("ring"));
    for (int i = 0; i < phones; ++i) mc->With(i, [&] { Build(i); });
  }
  void Build(int i) {
    Scene& s = mc->scene(i);
    // The pedestrian graph must be created before the road graph, because Road finds the roads as
    // the second WaypointManager in the scene.
    auto* graph = &s.CreateGameObject("Peds")->AddComponent<WaypointManager>();
    auto* roads = &s.CreateGameObject("Roads")->AddComponent<WaypointManager>();
    // Both graphs get their own district, group and waypoints at the same positions, so a view
    // over one x covers a pedestrian waypoint and a road waypoint together.
    for (WaypointManager* g : {graph, roads}) {
      auto* d = &s.CreateGameObject("District")->AddComponent<WaypointDistrict>();
      d->upperLeftCoordinate = Vec3(-1, 0, 5);
      d->downerRightCoordinate = Vec3(39, 0, -5);
      auto* group = &s.CreateGameObject("Group")->AddComponent<WaypointGroup>();
      for (int k = 0; k < 20; ++k) {
        auto* w = &s.CreateGameObject("W" + std::to_string(k))->AddComponent<Waypoint>();
        w->transform().SetPosition(Vec3(2.0f * float(k), 0, 0));
        group->waypoints.emplace_back(w);
      }
      d->waypointGroups.emplace_back(group);
      g->districts.emplace_back(d);
    }
    // Each road waypoint leads to the next one along +x; the last leads nowhere.
    for (size_t k = 0; k + 1 < 20; ++k) Road(i, k)->nextWaypoints.emplace_back(Road(i, k + 1));
    auto* wsm = &s.CreateGameObject("Weapons")->AddComponent<WeaponSpawnManager>();
    WeaponSpawnPoint set;
    for (int k = 0; k < 20; ++k) {
      GameObject* spot = s.CreateGameObject("Spot" + std::to_string(k));
      spot->transform().SetPosition(Vec3(2.0f * float(k), 0, 1));
      set.spawnPointTransform.emplace_back(&spot->transform());
    }
    wsm->weaponSpawnPoint.push_back(set);
    // The fixture owns the weapon data and the manager only gets a raw pointer, so the heap
    // allocation keeps that address valid when the vector grows for the next phone.
    weapons.emplace_back(std::make_unique<data::WeaponDataSO>());
    wsm->weaponData = weapons.back().get();
    // Five colours, as many as the largest number of categories that a test arms.
    wsm->colorBGWeapon = {Color::White(), Color::White(), Color::White(), Color::White(), Color::White()};

    // Despite its name the object gets no Camera component, which leaves the boxes to be written
    // by the tests.
    GameObject* cam = s.CreateGameObject("Camera");
    auto* sp = &cam->AddComponent<NPCSpawner>();
    sp->waypointManager = graph;
    sp->waypointCarManager = roads;
    sp->npcManager = &s.CreateGameObject("NPCManager")->AddComponent<NPCManager>();
    sp->carNPCManager = &s.CreateGameObject("CarNPCManager")->AddComponent<CarNPCManager>();
    sp->weaponSpawnManager = wsm;
    sp->npcPrefab.name = "Walker";
    sp->carPrefab = {TemplateRef{"Car1"}, TemplateRef{"Car2"}};
    sp->weaponPrefab.name = "Pickup";
    // Set high so that a spot entering the ring makes its attempt; the tests that count pickups
    // exactly depend on it.
    sp->chanceSpawnCar = 100;
    sp->chanceSpawnWeapon = 100;
    sp->maxCountWeapons = 50;
    // The camera far away: nothing is in the ring until a test moves it.
    Look(*sp, Vec3(500, 20, 500), 10);
  }
  // The camera over `at`, seeing `width` x 6 (the yellow box 4 more each way).
  static void Look(NPCSpawner& s, Vec3 at, float width) {
    // A width of 10 over x = 10 gives a green box from 5 to 15 and a yellow one from 3 to 17.
    // Tests that need a single waypoint overwrite yellowBoxSize afterwards, so a later Look undoes
    // that narrowing.
    s.camPos = at;
    s.greenBoxSize = Vec3(width, 8, 6);
    s.yellowBoxSize = Vec3(width + 4, 8, 10);
  }
  NPCSpawner* Spawner(int i) { return mc->scene(i).FindObjectOfType<NPCSpawner>(); }
  // Takes the second manager, which is the road graph by order of creation. Valid indices are 0 to
  // 19, and waypoint k stands at x = 2k.
  Waypoint* Road(int i, size_t k) {
    return mc->scene(i).FindObjectsOfType<WaypointManager>()[1]->districts[0]->waypointGroups[0]->waypoints[k].get();
  }
  // Creates the player in phone i's scene only. The spawner does not count it until Players has
  // refreshed its list.
  RingPlayer* Player(int i, Vec3 centre, Vec3 green) {
    return mc->With(i, [&] {
      auto* p = &mc->scene(i).CreateGameObject("Player")->AddComponent<RingPlayer>();
      p->centre = centre;
      p->green = green;
      return p;
    });
  }
  // Runs one spawning pass at once, without advancing a frame, so that what it created can be told
  // apart from the work of a step.
  void Pass(int i) { mc->With(i, [&] { Spawner(i)->Pass(); }); }
  void Players(int i) { mc->With(i, [&] { Spawner(i)->UpdatePlayerControllersList(); }); }
  // Counts the pedestrians present in phone i's scene, including those that another phone owns,
  // unlike CountNpc, which counts what this phone's manager lists.
  int Walkers(int i) { return int(mc->scene(i).FindObjectsOfType<RingWalker>().size()); }
  int Pickups(int i) { return int(mc->scene(i).FindObjectsOfType<TakeWeapon>().size()); }
  // Category c gets `n` weapons named "c-k", each with a skin.
  void Arm(int i, std::vector<int> perCategory) {
    auto& wd = *weapons[size_t(i)];
    wd.WeaponsCategory.clear();
    // Only categories that hold weapons are drawn.
    NPCSpawner* s = Spawner(i);
    s->manualCategorySpawnChances.clear();
    // Ones and zeros are chosen with the normalisation in mind. As soon as one category is filled
    // the sum is at least 1, so the chances are only scaled and the zeros stay 0: {0, 1, 1}
    // becomes 0, 0.5, 0.5. A sum below 1 would have its shortfall shared out, and empty categories
    // would be drawn too.
    for (int n : perCategory) s->manualCategorySpawnChances.push_back(n > 0 ? 1.0f : 0.0f);
    for (size_t c = 0; c < perCategory.size(); ++c) {
      wd.WeaponsCategory.emplace_back();
      for (int k = 0; k < perCategory[c]; ++k) {
        // The category lists hold raw pointers, so the weapon has to live in a vector that
        // outlasts them. Arming again empties the categories but keeps the earlier weapons alive.
        owned.emplace_back(std::make_unique<data::WeaponSO>());
        data::WeaponSO& w = *owned.back();
        w.weaponName = std::to_string(c) + "-" + std::to_string(k);
        data::SkinWeapon skin;
        auto sprite = std::make_shared<Sprite>();
        sprite->name = w.weaponName + "-0";
        skin.skinSprite = sprite;
        w.skins.push_back(skin);
        wd.WeaponsCategory.back().weapon.push_back(&w);
      }
    }
  }
  std::unique_ptr<testsupport::MultiClient> mc;
  // One entry per phone, in the order the phones were built.
  std::vector<std::unique_ptr<data::WeaponDataSO>> weapons;
  std::vector<std::unique_ptr<data::WeaponSO>> owned;
};

// The quota is (budget - players) / players in whole numbers. The rows fit a budget of 10: one
// player gives 9, two give 8 / 2 = 4, five give 5 / 5 = 1, and six give 4 / 6, which truncates to
// 0.
TEST_F(Ring, TheRoomsBudgetIsDividedAmongThePlayers) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  const struct {
    int players, quota;
  } cases[] = {{1, 9}, {2, 4}, {5, 1}, {6, 0}, {12, 0}};
  for (const auto& c : cases) {
    for (auto* p : mc->scene(0).FindObjectsOfType<RingPlayer>()) mc->scene(0).Destroy(&p->gameObject());
    // The step lets the destroyed players leave the scene, so that the next row counts only its
    // own.
    mc->Step(1);
    // Players stand far from the street with tiny boxes, so only their number has an effect.
    for (int k = 0; k < c.players; ++k) Player(0, Vec3(900, 0, 900), Vec3(1, 8, 1));
    Players(0);
    Pass(0);
    EXPECT_EQ(s->maxNPCPerPlayer, c.quota) << c.players << " players";
  }
  // Raised for the benchmark, a budget still gives at most 20 a phone.
  s->maxCountNPC = 100;
  Pass(0);
  EXPECT_EQ(s->maxNPCPerPlayer, 7) << "twelve players: (100 - 12) / 12";
  for (auto* p : mc->scene(0).FindObjectsOfType<RingPlayer>()) mc->scene(0).Destroy(&p->gameObject());
  mc->Step(1);
  Player(0, Vec3(900, 0, 900), Vec3(1, 8, 1));
  Players(0);
  Pass(0);
  // A single player would get (100 - 1) / 1 = 99, which the cap reduces to 20.
  EXPECT_EQ(s->maxNPCPerPlayer, 20);
}

TEST_F(Ring, ASpotMakesAnAttemptWhenItEntersTheRingNotWhileItStays) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  Player(0, Vec3(900, 0, 900), Vec3(1, 8, 1));
  Players(0);
  Arm(0, {0, 1});
  // The ring: x strictly within 10 +- 7, outside this phone's own player's green box (x 10 +- 5).
  Look(*s, Vec3(10, 20, 0), 10);
  // The listed player is moved under the camera after the refresh. Its green box now hides x = 6
  // to 14, while the yellow box ends before 2 and 18, which leaves only the spots at 4 and 16 in
  // the ring.
  mc->With(0, [&] { mc->scene(0).FindObjectOfType<RingPlayer>()->centre = Vec3(10, 0, 0); });
  mc->With(0, [&] { mc->scene(0).FindObjectOfType<RingPlayer>()->green = Vec3(10, 8, 6); });
  Pass(0);
  // Spots at x = 4 and 16: one pickup each, the spots known since the start included.
  EXPECT_EQ(s->spawnWeaponPointCounter, 2);
  EXPECT_EQ(s->spawnCarPointCounter, 2);
  // Two random picks of two models may give up on the second car.
  const int cars = s->carNPCManager->CountCars(), pickups = Pickups(0);
  EXPECT_GE(cars, 1);
  EXPECT_EQ(pickups, 2);
  mc->Step(1);
  // Repeated passes with an unmoved view must not retry, not even for a spot whose first attempt
  // gave up.
  for (int k = 0; k < 3; ++k) Pass(0);
  EXPECT_EQ(s->carNPCManager->CountCars(), cars) << "staying in the ring makes nothing new";
  // Away and back: the same spots enter again.
  Look(*s, Vec3(200, 20, 0), 10);
  Pass(0);
  EXPECT_EQ(s->spawnCarPointCounter, 0) << "outside every district the list empties";
  Look(*s, Vec3(10, 20, 0), 10);
  Pass(0);
  EXPECT_GT(Pickups(0), pickups) << "a spot that left and came back spawns again";
  EXPECT_GE(s->carNPCManager->CountCars(), cars);
}

TEST_F(Ring, PickupSpotsKnownAtTheStartGiveNothingUntilTheyComeBack) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  Arm(0, {0, 1});
  Look(*s, Vec3(10, 20, 0), 10);
  // The view is already over the street when this frame runs, so the spots in the ring are known
  // before the first pass and do not count as entering.
  mc->Step(1);  // Start: every spot is known
  // Set once more after the frame, so the pass works on exactly this ring whatever the step did to
  // the boxes.
  Look(*s, Vec3(10, 20, 0), 10);
  Pass(0);
  EXPECT_EQ(Pickups(0), 0);
  // The spots have to drop out of the ring during a pass of their own; moving the view away and
  // back without a pass in between would go unnoticed.
  Look(*s, Vec3(300, 20, 0), 10);
  Pass(0);
  Look(*s, Vec3(10, 20, 0), 10);
  Pass(0);
  EXPECT_GT(Pickups(0), 0);
}

TEST_F(Ring, APedestrianIsRefusedWithinHalfAMetreOfAnotherOnTheChosenWaypoint) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  Player(0, Vec3(900, 0, 900), Vec3(1, 8, 1));
  Players(0);
  // Only the waypoint at x = 16 in the ring.
  Look(*s, Vec3(16, 20, 0), 0.5f);
  // Look alone would make the yellow box 4.5 wide, from 13.75 to 18.25, and let in the waypoints
  // at 14 and 18 as well. A width of 1 covers only 15.5 to 16.5.
  s->yellowBoxSize = Vec3(1, 8, 10);
  // Someone of ours stands 0.4 from it.
  mc->With(0, [&] {
    GameObject* go = net::Client::For(mc->client(0)).instantiate("Walker", Vec3(16.4f, 0, 0), QuatIdentity());
    // Listed by hand, because this pedestrian was not made by the spawner and RingWalker does not
    // add itself to the manager.
    s->npcManager->NPCControllersList.Add(go->GetComponent<RingWalker>());
  });
  Pass(0);
  // The waypoint still counts as entered although its pedestrian was refused, so it has to leave
  // the ring before it can try again.
  EXPECT_EQ(s->waypointsCounter, 1);
  EXPECT_EQ(Walkers(0), 1) << "refused: one stands within 0.5";
  // Moved 0.6 away, the next entry of the spot makes one.
  s->npcManager->NPCControllersList.Items()[0]->transform().SetPosition(Vec3(16.6f, 0, 0));
  Look(*s, Vec3(300, 20, 0), 1);
  Pass(0);
  Look(*s, Vec3(16, 20, 0), 0.5f);
  s->yellowBoxSize = Vec3(1, 8, 10);
  Pass(0);
  EXPECT_EQ(Walkers(0), 2);
  EXPECT_EQ(s->npcManager->CountNpc(), 2);
}

TEST_F(Ring, OneCarOfEachTemplateAndAFourthAttemptGivesUp) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  s->carPrefab = {TemplateRef{"Car1"}, TemplateRef{"Car10"}, TemplateRef{"Car2"}};
  // One road waypoint at a time enters the ring as the camera steps along the street.
  int made = 0;
  // Steps over x = 0, 4, 8 and so on up to 28. Eight stops are allowed for three cars because the
  // template is drawn at random, and an attempt may give up after hitting templates that are
  // already in use.
  for (size_t k = 0; k < 8 && made < 3; ++k) {
    Look(*s, Road(0, k * 2)->position() + Vec3(0, 20, 0), 0.5f);
    s->yellowBoxSize = Vec3(1, 8, 10);
    Pass(0);
    made = s->carNPCManager->CountCars();
  }
  ASSERT_EQ(made, 3) << "Car1 does not block Car10: templates are compared, not name prefixes";
  std::vector<std::string> models;
  for (Component* c : s->carNPCManager->CarControllersList.Items()) models.push_back(c->gameObject().templateName());
  // Sorted because the random draw decides the order in which the cars appear.
  std::sort(models.begin(), models.end());
  EXPECT_EQ(models, (std::vector<std::string>{"Car1", "Car10", "Car2"}));
  for (Component* c : s->carNPCManager->CarControllersList.Items())
    EXPECT_EQ(static_cast<RingCar*>(c)->by, s) << "handed to the AI by this spawner";
  // Waypoint 18 is at x = 36, which the loop above never reaches, so this is a fresh entry and a
  // real fourth attempt with the three templates taken.
  Look(*s, Road(0, 18)->position() + Vec3(0, 20, 0), 0.5f);
  s->yellowBoxSize = Vec3(1, 8, 10);
  Pass(0);
  EXPECT_EQ(s->carNPCManager->CountCars(), 3);
  EXPECT_TRUE(mc->client(0).log().Contains("Не удалось найти уникальный префаб машины."));
}

TEST_F(Ring, ACarFacesItsNextLinkAndMinusNinetyWithoutOne) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  s->carPrefab = {TemplateRef{"Car1"}, TemplateRef{"Car2"}};
  // A link onto the waypoint's own spot has no direction either.
  mc->With(0, [&] {
    // This waypoint and the one named Up belong to no group, so they serve only as link targets
    // and are not spawn spots themselves.
    GameObject* same = mc->scene(0).CreateGameObject("Same");
    same->transform().SetPosition(Road(0, 10)->position());
    Road(0, 10)->nextWaypoints = {&same->AddComponent<Waypoint>()};
  });
  const struct {
    size_t waypoint;
    float heading;
  } cases[] = {{19, -90}, {10, -90}, {4, -90}};
  // Along +x the heading is atan2(0, 1) - 90 = -90 as well; a link along +z gives 0.
  mc->With(0, [&] {
    GameObject* up = mc->scene(0).CreateGameObject("Up");
    up->transform().SetPosition(Road(0, 4)->position() + Vec3(0, 0, 3));
    Road(0, 4)->nextWaypoints = {&up->AddComponent<Waypoint>()};
  });
  for (const auto& c : cases) {
    // Removing the previous car, and stepping so that it is really gone, keeps the count at 1 and
    // frees its template for the next row.
    for (Component* car : s->carNPCManager->CarControllersList.Items()) mc->scene(0).Destroy(&car->gameObject());
    mc->Step(1);
    Look(*s, Road(0, c.waypoint)->position() + Vec3(0, 20, 0), 0.5f);
    s->yellowBoxSize = Vec3(1, 8, 10);
    Pass(0);
    ASSERT_EQ(s->carNPCManager->CountCars(), 1) << c.waypoint;
    Quat q = s->carNPCManager->CarControllersList.Items()[0]->transform().rotation();
    Vec3 e = EulerAngles(q);
    // Turning a zero-length link into a direction could produce NaN, which would show up here in
    // the angles.
    for (float v : {e.x, e.y, e.z}) EXPECT_TRUE(std::isfinite(v));
    // Waypoint 4 now links along +z, so its heading is atan2(1, 0) - 90 = 0, and that replaces the
    // value in its row.
    Quat want = Euler(90, 0, c.waypoint == 4 ? 0.0f : c.heading);
    // The absolute value is needed because a quaternion and its negative describe the same
    // rotation.
    EXPECT_GT(std::fabs(glm::dot(q, want)), 0.9999f) << c.waypoint;
    Look(*s, Vec3(300, 20, 0), 1);
    Pass(0);
  }
}

TEST_F(Ring, HeightModeAtCategoryThreeMakesAQuarterOfTheAttempts) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  Arm(0, {1, 1, 1, 1, 1});
  s->useHeightForSpawn = true;
  // k = floor(2.3 / 3.8 x 5) = 3.
  s->maxHeight = 3.8f;
  int made = 0;
  const int tries = 400;
  for (int t = 0; t < tries; ++t) mc->With(0, [&] { made += s->PickCategory(2.3f) >= 0 ? 1 : 0; });
  // With 400 tries at a rate of 0.25 the standard deviation is about 0.022, so the tolerance of
  // 0.07 allows a little over three of them.
  EXPECT_NEAR(double(made) / tries, 0.25, 0.07);
  // The weights around k: 2 at k, 0.5 beside it, 0.5 / (d + 1) further, category 0 damped.
  std::vector<float> w = s->WeightsAround(3, 5);
  std::vector<float> want = {0.5f / 4 * 0.1f, 0.5f / 3, 0.5f, 2.0f, 0.5f};
  for (size_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(w[i], want[i]) << i;
}

TEST_F(Ring, AnExcludedWeaponUsesUpItsAttempt) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  Arm(0, {0, 1});
  s->manualCategorySpawnChances = {0, 1};
  s->excludedWeapons = {"1-0"};
  // This frame runs while the view is still far away, so the spots enter the ring at the pass
  // below and do make an attempt.
  mc->Step(1);
  Look(*s, Vec3(10, 20, 0), 10);
  Pass(0);
  // The excluded weapon is the only one that can be drawn; the attempt ends there instead of
  // choosing a replacement.
  EXPECT_EQ(Pickups(0), 0);
  EXPECT_TRUE(mc->client(0).log().Contains("Weapon 1-0 is excluded from spawning."));
}

TEST_F(Ring, PickupDataThatCanGiveNothingWarnsAndMakesNothing) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  const struct {
    const char* what;
    std::vector<int> weapons;
    std::vector<float> chances;
    bool height;
    float maxHeight;
    const char* warning;
  } cases[] = {
      {"no categories", {}, {}, false, 3.8f, "has no categories"},
      {"an empty weapon list", {0, 0}, {0.5f, 0.5f}, false, 3.8f, "has no weapons"},
      {"a zero weight sum", {1}, {}, true, 3.8f, "add up to 0"},
      {"maxHeight 0", {1, 1}, {}, true, 0, "gives no height scale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Arm(0, c.weapons);
    // Arm writes its own chances, so the row's values have to be assigned after it.
    s->manualCategorySpawnChances = c.chances;
    s->useHeightForSpawn = c.height;
    s->maxHeight = c.maxHeight;
    // Category 0 is the only category in that row, so a multiplier of 0 wipes out the whole weight
    // sum.
    s->category0Multiplier = std::string(c.what) == "a zero weight sum" ? 0.0f : 0.1f;
    // Going in and out of the ring many times gives fresh attempts; in height mode a draw can drop
    // an attempt before anything is chosen, so one entry might not reach the warning.
    for (int k = 0; k < 40; ++k) {
      Look(*s, Vec3(10, 20, 0), 10);
      Pass(0);
      Look(*s, Vec3(300, 20, 0), 10);
      Pass(0);
    }
    EXPECT_TRUE(mc->client(0).log().Contains(c.warning));
  }
  // A weapon without skins, and chances short of the categories (the missing count as 0, negatives too).
  for (TakeWeapon* t : mc->scene(0).FindObjectsOfType<TakeWeapon>()) mc->scene(0).Destroy(&t->gameObject());
  mc->Step(1);
  Arm(0, {0, 1, 1});
  weapons[0]->WeaponsCategory[1].weapon[0]->skins.clear();
  s->useHeightForSpawn = false;
  // One negative chance for three categories: it counts as 0 and so do the two missing ones. The
  // full shortfall of 1 is then shared equally, which gives a third each.
  s->manualCategorySpawnChances = {-1};
  mc->With(0, [&] { s->RefreshCategoryWeights(3); });
  EXPECT_EQ(s->manualCategorySpawnChances.size(), 3u);
  for (float p : s->categorySpawnProbabilities) EXPECT_NEAR(p, 1.0f / 3, 1e-6f);
  for (int k = 0; k < 20; ++k) {
    Look(*s, Vec3(10, 20, 0), 10);
    Pass(0);
    Look(*s, Vec3(300, 20, 0), 10);
    Pass(0);
  }
  EXPECT_TRUE(mc->client(0).log().Contains("has no skin"));
  for (TakeWeapon* t : mc->scene(0).FindObjectsOfType<TakeWeapon>()) EXPECT_NE(t->weaponName(), "1-0");
}

TEST_F(Ring, ManualChancesAreNormalisedInPlace) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  const struct {
    // A sum above 1 is divided out: 2 and 2 over 4 give 0.5 each. A sum below 1 has the shortfall
    // spread evenly: 0.2 + 0.4 lacks 0.4, so both gain 0.2. A sum of exactly 1 stays as it is.
    std::vector<float> in, out;
  } cases[] = {{{2, 2}, {0.5f, 0.5f}}, {{0.2f, 0.4f}, {0.4f, 0.6f}}, {{0.25f, 0.75f}, {0.25f, 0.75f}}};
  for (const auto& c : cases) {
    s->manualCategorySpawnChances = c.in;
    mc->With(0, [&] { s->RefreshCategoryWeights(2); });
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_NEAR(s->manualCategorySpawnChances[i], c.out[i], 1e-6f);
      EXPECT_NEAR(s->categorySpawnProbabilities[i], c.out[i], 1e-6f);
    }
  }
}

TEST_F(Ring, EachPhoneFillsItsOwnRingAndPickupsStayOnTheirPhone) {
  Start(2);
  for (int i = 0; i < 2; ++i) {
    Arm(i, {0, 1});
    mc->With(i, [&] { mc->Step(0); });
  }
  mc->Step(1);
  // Phone 0 looks at x 4..16, phone 1 at x 24..36; each sees both players.
  const Vec3 at[2] = {Vec3(10, 20, 0), Vec3(30, 20, 0)};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 2; ++k) Player(i, Vec3(at[k].x, 0, 0), Vec3(10, 8, 6));
  for (int i = 0; i < 2; ++i) {
    Players(i);
    Look(*Spawner(i), at[i], 10);
    Look(*Spawner(i), Vec3(300, 20, 0), 10);
    // The pass far away comes first, so that the spots count as entering when the view returns.
    Pass(i);
    Look(*Spawner(i), at[i], 10);
    Pass(i);
  }
  // Gives the pedestrians created on one phone time to appear on the other before the scenes are
  // compared.
  mc->Step(5);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    NPCSpawner* s = Spawner(i);
    // Two players share the budget: (10 - 2) / 2 = 4 for each phone.
    EXPECT_EQ(s->maxNPCPerPlayer, 4);
    EXPECT_LE(s->npcManager->CountNpc(), 4);
    EXPECT_GT(Pickups(i), 0);
    for (TakeWeapon* t : mc->scene(i).FindObjectsOfType<TakeWeapon>())
      EXPECT_TRUE(NPCSpawner::IsWaypointInBox(t->transform().position(), at[i], s->yellowBoxSize))
          << "only this phone's ring";
  }
  // Networked pedestrians show on both phones; each phone owns its own.
  EXPECT_EQ(Walkers(0), Walkers(1));
  EXPECT_EQ(Walkers(0), Spawner(0)->npcManager->CountNpc() + Spawner(1)->npcManager->CountNpc());
}

TEST_F(Ring, TheThrownOutDriverIsMadeAtTheGivenSpotWithoutAQuota) {
  Start(1);
  NPCSpawner* s = Spawner(0);
  // With a quota of 0 an ordinary pass could add nobody, so the pedestrian below proves that
  // ejection does not consult it.
  s->maxNPCPerPlayer = 0;
  GameObject* car = mc->With(0, [&] { return mc->scene(0).CreateGameObject("Hijacked"); });
  const Quat facing = Euler(0, 0, 30);
  mc->With(0, [&] { s->InstantiateEjectionNPC(Vec3(3, 0, 4), facing, car); });
  ASSERT_EQ(s->npcManager->CountNpc(), 1);
  auto* w = static_cast<RingWalker*>(s->npcManager->NPCControllersList.Items()[0]);
  EXPECT_EQ(w->transform().position(), Vec3(3, 0, 4));
  EXPECT_EQ(w->thrownAt, car);
  EXPECT_GT(std::fabs(glm::dot(w->thrownFacing, facing)), 0.9999f);
  // A creation that fails throws nobody and adds nothing.
  s->npcPrefab.name = "NoSuchTemplate";
  mc->With(0, [&] { s->InstantiateEjectionNPC(Vec3(0.0f), facing, car); });
  EXPECT_EQ(s->npcManager->CountNpc(), 1);
  EXPECT_TRUE(mc->client(0).log().Contains("could not be made"));
}

TEST_F(Ring, ThePlayerListRefreshesUntilItMatchesTheRoom) {
  Start(2);
  NPCSpawner* s = Spawner(0);
  mc->Step(1);  // Start: the first retry begins
  mc->RunFor(2.5f);
  // The room holds two phones but no player objects exist yet, so the list stays at 0 and the
  // refresh keeps being retried.
  EXPECT_EQ(s->playerControllers.Count(), 0);
  EXPECT_TRUE(mc->client(0).log().Contains("Обновился список игроков! Кол-во контроллеров: 0"));
  Player(0, Vec3(0.0f), Vec3(1, 8, 1));
  Player(0, Vec3(0.0f), Vec3(1, 8, 1));
  mc->RunFor(4.0f);
  // Two controllers now equal the two phones in the room, which ends the retries and resets their
  // counter.
  EXPECT_EQ(s->playerControllers.Count(), 2);
  EXPECT_TRUE(mc->client(0).log().Contains("Список игроков успешно обновлен. Кол-во контроллеров: 2"));
  EXPECT_EQ(s->playerListRetries(), 0);
}

TEST_F(Ring, ThePoolIsTheScenesWhileTheSpawnerLives) {
  Start(1);
  auto& net = net::Client::For(mc->client(0));
  EXPECT_NE(dynamic_cast<LocalPrefabPool*>(&net.pool()), nullptr);
  // Destroying the spawner must take its pool out of the network client, which lives on after the
  // spawner's object is gone.
  mc->With(0, [&] { mc->scene(0).Destroy(&Spawner(0)->gameObject()); });
  mc->Step(1);
  EXPECT_EQ(dynamic_cast<LocalPrefabPool*>(&net.pool()), nullptr);
}

}  // namespace
