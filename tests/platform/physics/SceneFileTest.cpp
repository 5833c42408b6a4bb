/*
 * Authored JSON goes in as named content and comes out as live physics components, and both ends
 * are checked here. One path hands a single template to TemplateBuilder and reads back either an
 * object or a list of errors. The other loads a scene or instantiates a template, then counts
 * bodies and colliders in the world, casts rays and steps time. Content has to be added under its
 * name before anything is built from that name. The world counts show whether objects join and
 * leave the simulation along with their active state.
 */
#include "PhysicsFixture.h"

#include "platform/physics/LayerMask.h"

namespace physics_test {

class SceneFileTest : public PhysicsTest {};

// A component made for the test, with one mask to read from JSON. The key given to t.field is the
// text that the error check below looks for in the reported field.
struct Hover : engine::Component {
  physics::LayerMask rayLevitationLayer;
  static void Fields(engine::FieldTable<Hover>& t) { t.field("rayLevitationLayer", &Hover::rayLevitationLayer); }
};

TEST_F(SceneFileTest, LayerMasksReadFromNamesOrNumbers) {
  // The JSON refers to the component by text, so the type is registered before Build meets
  // "Hover".
  engine::ComponentRegistry::Global().Register<Hover>("Hover");
  struct Case {
    const char* json;
    bool ok;
    uint32_t mask;
  };
  // Inside a list an entry is a layer name or a layer index, so [8, "Player"] sets bits 8 and 11,
  // which is 256 + 2048 = 2304. A number outside a list is the mask itself: 256 is bit 8 alone and
  // -1 is every layer. An empty list is a valid mask of 0. An unknown name, a name outside a list
  // and index 40, which a 32-bit mask cannot hold, make the build fail.
  for (Case c : {Case{R"(["Build", "Car"])", true, engine::Layers::GetMask({"Build", "Car"})},
                 Case{R"([8, "Player"])", true, (1u << 8) | (1u << 11)}, Case{"256", true, 256u},
                 Case{"-1", true, physics::kAllLayers}, Case{"[]", true, 0u}, Case{R"(["Nowhere"])", false, 0u},
                 Case{R"("Build")", false, 0u}, Case{"[40]", false, 0u}}) {
    SCOPED_TRACE(c.json);
    // The case is spliced in as raw JSON text, so "256" arrives as a number and not as a string.
    // "H" is added again in each round, and the Build that follows has to use the newest
    // definition.
    content->AddTemplate("H", engine::Json::parse(std::string(R"({"name": "H", "components": [{"type": "Hover", "rayLevitationLayer": )") +
                                                  c.json + "}]}"));
    std::vector<engine::ContentError> errors;
    GameObject* go = engine::TemplateBuilder::Build(scene(), "H", nullptr, nullptr, nullptr, errors);
    EXPECT_EQ(go != nullptr, c.ok);
    if (go) {
      EXPECT_EQ(go->GetComponent<Hover>()->rayLevitationLayer.value, c.mask);
    } else {
      // This has to stop the test, because errors[0] on an empty vector is undefined behaviour.
      ASSERT_FALSE(errors.empty());
      EXPECT_NE(errors[0].field.find("rayLevitationLayer"), std::string::npos);
    }
  }
}

// Four objects carry one collider each and the pedestrian alone has a Rigidbody, hence the counts
// of 4 and 1 below. The ground box is 1 high and centred at y -0.5, so its top lies at y 0. Water
// leaves out its center and friction, which must not stop the load.
const char* kScene = R"({
  "objects": [
    {"name": "ground", "layer": "Build", "position": [0, -0.5, 0],
     "components": [{"type": "BoxCollider", "center": [0, 0, 0], "size": [40, 1, 40], "isTrigger": false, "friction": 0.8}]},
    {"name": "water", "tag": "Water", "position": [10, 0, 0],
     "components": [{"type": "BoxCollider", "size": [4, 2, 4], "isTrigger": true}]},
    {"name": "pedestrian", "layer": "Player", "position": [0, 3, 0],
     "components": [
       {"type": "CapsuleCollider", "center": [0, 0, 0], "radius": 0.3, "height": 1.6, "direction": 1, "isTrigger": false, "friction": 0},
       {"type": "Rigidbody", "mass": 70, "useGravity": true, "isKinematic": false, "drag": 0.5, "angularDrag": 0.1,
        "freezeRotationX": true, "freezeRotationY": false, "freezeRotationZ": true,
        "freezePositionX": false, "freezePositionY": false, "freezePositionZ": false, "interpolate": true}]},
    {"name": "pickup", "position": [0, 0.5, 5],
     "components": [{"type": "SphereCollider", "center": [0, 0.25, 0], "radius": 0.4, "isTrigger": true, "friction": 0.6}]}
  ]
})";

TEST_F(SceneFileTest, AuthoredFieldsBuildBodiesAndColliders) {
  content->AddScene("Test", engine::Json::parse(kScene));
  ASSERT_TRUE(scene().LoadSceneNow("Test"));
  EXPECT_EQ(world().colliderCount(), 4u);
  EXPECT_EQ(world().bodyCount(), 1u);

  GameObject* ped = scene().Find("pedestrian");
  auto* cap = ped->GetComponent<physics::CapsuleCollider>();
  auto* rb = ped->GetComponent<physics::Rigidbody>();
  ASSERT_TRUE(cap && rb);
  EXPECT_FLOAT_EQ(cap->radius(), 0.3f);
  EXPECT_FLOAT_EQ(cap->height(), 1.6f);
  EXPECT_EQ(cap->direction(), 1);
  EXPECT_EQ(cap->friction(), 0);
  EXPECT_EQ(rb->mass(), 70);
  EXPECT_FLOAT_EQ(rb->drag(), 0.5f);
  EXPECT_FLOAT_EQ(rb->angularDrag(), 0.1f);
  EXPECT_TRUE(rb->freezeRotationX() && !rb->freezeRotationY() && rb->freezeRotationZ());
  EXPECT_TRUE(rb->interpolate());
  // The collider finds the body on its own object; the pickup, which has no body, gives null
  // instead.
  EXPECT_EQ(cap->attachedRigidbody(), rb);
  auto* pickup = scene().Find("pickup")->GetComponent<physics::SphereCollider>();
  EXPECT_EQ(pickup->center(), Vec3(0, 0.25f, 0));
  EXPECT_TRUE(pickup->isTrigger());
  EXPECT_EQ(pickup->attachedRigidbody(), nullptr);
  EXPECT_FLOAT_EQ(scene().Find("ground")->GetComponent<physics::BoxCollider>()->friction(), 0.8f);

  // The pedestrian lands on the ground and stands there.
  Step(100);
  // The capsule is 1.6 high and centred on its object, so standing on the ground top at y 0 puts
  // the object at 0.8.
  EXPECT_NEAR(ped->transform().position().y, 0.8f, 0.03f);
  // Rotation about X and Z is frozen, so the landing must not tilt the capsule.
  EXPECT_NEAR(engine::Angle(ped->transform().up(), {0, 1, 0}), 0, 1e-3f);

  // Loading another scene takes everything out of the world quietly.
  content->AddScene("Empty", engine::Json::parse(R"({"objects": []})"));
  ASSERT_TRUE(scene().LoadSceneNow("Empty"));
  EXPECT_EQ(world().colliderCount(), 0u);
  EXPECT_EQ(world().bodyCount(), 0u);
  // A step after the unload would trip over a body or collider that the simulation still held.
  Step();
}

TEST_F(SceneFileTest, TemplatesJoinWhenEnabledAndLeaveWhenPooledOrDestroyed) {
  // The body sits on the root and the colliders on two children, so a hit has to report the child
  // that was struck together with the root's body.
  content->AddTemplate("Crate", engine::Json::parse(R"({
    "name": "Crate", "layer": "Car", "tag": "Car",
    "components": [{"type": "Rigidbody", "mass": 2}],
    "children": [{"name": "hull", "layer": "Car", "components": [{"type": "BoxCollider", "size": [1, 1, 2]}]},
                 {"name": "door1", "position": [0.6, 0, 0], "components": [{"type": "BoxCollider", "size": [0.2, 1, 1], "isTrigger": true}]}]
  })"));
  Box("ground", {0, -0.5f, 0}, {40, 1, 40}, Layer("Build"));
  GameObject* crate = scene().Instantiate("Crate", Vec3(0, 2, 0), engine::QuatIdentity());
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(world().bodyCount(), 1u);
  EXPECT_EQ(world().colliderCount(), 3u);
  physics::RaycastHit hit;
  // The hull spans x -0.5 to 0.5 and the door trigger 0.5 to 0.7, so a ray down x 0 meets the hull
  // first, well above the ground.
  ASSERT_TRUE(world().Raycast({0, 10, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.gameObject()->name(), "hull");
  EXPECT_EQ(hit.rigidbody(), crate->GetComponent<physics::Rigidbody>());
  Step(60);
  EXPECT_NEAR(crate->transform().position().y, 0.5f, 0.03f);

  // Recycling takes effect on the world at once, with no step in between. The object itself stays
  // usable, since it is moved and activated again below.
  scene().Recycle(crate);
  EXPECT_EQ(world().bodyCount(), 0u);
  EXPECT_EQ(world().colliderCount(), 1u);
  EXPECT_FALSE(world().Raycast({0, 10, 0}, {0, -1, 0}, 20, {.layerMask = engine::Layers::GetMask({"Car"})}));
  // The crate is moved while it is out of the world. On activation its colliders must join at the
  // new place, which the ray at x 5 proves.
  crate->transform().SetPosition({5, 3, 0});
  crate->SetActive(true);
  EXPECT_EQ(world().colliderCount(), 3u);
  ASSERT_TRUE(world().Raycast({5, 10, 0}, {0, -1, 0}, hit));
  EXPECT_EQ(hit.gameObject()->name(), "hull");
  scene().Destroy(crate);
  // Unlike after Recycle, the counts are read after a step, so the removal may wait until then.
  Step();
  EXPECT_EQ(world().bodyCount(), 0u);
  EXPECT_EQ(world().colliderCount(), 1u);
}

TEST_F(SceneFileTest, BadAuthoredValuesAreReported) {
  // Two mistakes sit in one template, text where a number belongs and a misspelt key, and one
  // build has to report both.
  content->AddTemplate("Broken", engine::Json::parse(R"({
    "name": "Broken", "components": [{"type": "CapsuleCollider", "radius": "wide"}, {"type": "Rigidbody", "mas": 3}]
  })"));
  std::vector<engine::ContentError> errors;
  GameObject* go = engine::TemplateBuilder::Build(scene(), "Broken", nullptr, nullptr, nullptr, errors);
  EXPECT_EQ(go, nullptr);
  ASSERT_EQ(errors.size(), 2u);
  // The order of the two errors is left open, so either may be the one that names the radius.
  EXPECT_EQ(errors[0].field.find("radius") != std::string::npos || errors[1].field.find("radius") != std::string::npos,
            true);
}

}  // namespace physics_test
