// The two delivery lanes, streams that come before their object, calls to
// oneself, and stream values that must not spoil a copy's state.
#include <cmath>
#include <limits>

#include "NetFixture.h"
#include "platform/net/NetTransformView.h"

using namespace nettest;
using net::Args;
using net::Target;
using testsupport::MultiClient;

namespace {

// Counts the clients on each call, so one added to the room later is asked as well; a single
// missing copy makes the answer false.
bool Everyone(MultiClient& mc, int id) {
  for (int i = 0; i < mc.size(); ++i)
    if (!mc.net(i).findView(id)) return false;
  return true;
}

// The length may be off by less than 0.001, so rounding after a normalisation passes, while a
// rotation left at zero length or at 1e30 fails. Finiteness is asked first because a NaN has no
// meaningful length.
bool UnitAndFinite(const engine::Quat& q) { return engine::IsFinite(q) && std::fabs(glm::length(q) - 1.0f) < 1e-3f; }

}  // namespace

TEST(NetLanes, AStreamThatOvertakesItsCreationIsHeldAndAppliedOnArrival) {
  auto o = Options();
  // Only the reliable lane is slowed. The creation travels on it and the streams do not, which is
  // what lets a stream get ahead. The lag has to be in the options before MultiClient is built
  // from them.
  o.hub.reliableLag = 0.25;
  MultiClient mc(2, o);
  ASSERT_TRUE(mc.StartRoom("r"));
  engine::GameObject* go = Spawn(mc, 0, "Probe", engine::Vec3(1, 0, 0));
  int id = IdOf(go);
  // Set before the first step, so the stream that gets ahead already carries the 7 that is looked
  // for below.
  Probe(mc, 0, id)->writeValue = 7;
  // Once the service knows the object, its streams pass the creation on the way to client 1.
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).heldStreamCount() == 1; }, 60));
  // One stream is held while the view is still missing: the stream was kept for later, neither
  // applied nor thrown away.
  EXPECT_EQ(mc.net(1).findView(id), nullptr);
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }, 30));
  EXPECT_EQ(Probe(mc, 1, id)->streamValue, 7) << "the held stream was read as soon as the object came";
  // Applying the held stream also takes it out of the store; a count of 1 here would mean it could
  // be read a second time.
  EXPECT_EQ(mc.net(1).heldStreamCount(), 0u);
  EXPECT_FALSE(LogHas(mc.client(1), "stream to unknown view"));
}

TEST(NetLanes, WithoutLagBothLanesKeepTheSendOrder) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 0));
  Probe(mc, 0, id)->writeValue = 3;
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id) && Probe(mc, 1, id)->streamValue == 3; }));
  // Without lag the creation comes before the streams of its object, so no stream is left waiting
  // for a view.
  EXPECT_EQ(mc.net(1).heldStreamCount(), 0u);
}

TEST(NetLanes, StreamsForAViewNeverCreatedHereAreDroppedQuietlyAndBounded) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  // Only the master loads the scene: its scene view streams to a phone that has none.
  mc.With(0, [&] { return mc.net(0).loadLevel("Arena"); });
  // 5 is the view id written into the Arena scene, so the id is known without any creation
  // message. Client 1 never loads that scene and therefore never gets the view.
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, 0, 5) != nullptr; }));
  Probe(mc, 0, 5)->writeValue = 4;
  mc.RunFor(1.0f);
  // A second of streaming brings update after update for view 5, yet at most one may be held: what
  // is kept for an unknown view must not grow with time.
  EXPECT_LE(mc.net(1).heldStreamCount(), 1u);
  EXPECT_FALSE(LogHas(mc.client(1), "stream to unknown view"));
  // Once the streams stop, the held one expires.
  Probe(mc, 0, 5)->view()->unobserve(Probe(mc, 0, 5));
  // The half second on top of the hold time leaves room for a stream that was still on its way
  // when the probe stopped being observed.
  mc.RunFor(float(net::Client::kStreamHoldSeconds) + 0.5f);
  EXPECT_EQ(mc.net(1).heldStreamCount(), 0u);
}

TEST(NetLanes, ACallToOneselfRunsAtOnceAndOnlyOnce) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 0));
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
  NetProbe* p0 = Probe(mc, 0, id);
  NetProbe* p1 = Probe(mc, 1, id);
  // Client 0 is actor 1, so the call is addressed to its own sender.
  ASSERT_TRUE(mc.With(0, [&] { return p0->view()->rpcTo("Note", 1, Args("self")); }));
  EXPECT_EQ(p0->calls, std::vector<std::string>{"Note(self) from 1"}) << "ran before rpc() returned";
  // These steps give the service time to send the call back; an echo would show as a second entry
  // on client 0, or as a first one on client 1.
  mc.Step(5);
  EXPECT_EQ(p0->calls.size(), 1u);
  EXPECT_TRUE(p1->calls.empty());
  // Wrong arguments are refused on the spot, as a receiver would.
  ASSERT_TRUE(mc.With(0, [&] { return p0->view()->rpcTo("Note", 1, Args(5)); }));
  EXPECT_EQ(p0->calls.size(), 1u);
  EXPECT_TRUE(LogHas(mc.client(0), "argument 0 is int32, expected string"));
}

TEST(NetStreams, ReadersRefuseNonFiniteItems) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    net::Value item;
  };
  // Values built in memory skip the codec's checks; the reader holds them off as well.
  std::vector<Case> cases = {
      {"nan float", net::Value(std::nanf(""))},
      {"infinite double", net::Value(double(INFINITY))},
      {"infinite vector", net::Value(engine::Vec3(inf, 0, 0))},
      {"nan rotation", net::Value(engine::Quat(std::nanf(""), 0, 0, 0))},
  };
  for (auto& c : cases) {
    // The good int32 behind the bad item makes sure the reader fails because of the item's value
    // and not because the items ran out.
    std::vector<net::Value> items = {c.item, net::Value(int32_t(1))};
    net::StreamReader r(items);
    float f = 2;
    double d = 2;
    engine::Vec3 v(2.0f);
    engine::Quat q = engine::QuatIdentity();
    // The item's own type picks the matching Read, so a refusal cannot come from a type mismatch.
    // What is not a float, double or vector is read as a rotation.
    bool got = c.item.isFloat() ? r.Read(f) : c.item.isDouble() ? r.Read(d) : c.item.isVec3() ? r.Read(v) : r.Read(q);
    EXPECT_FALSE(got) << c.name;
    EXPECT_FALSE(r.ok()) << c.name;
    // Each target began as 2 or as the identity, so a refused value that was written anyway would
    // show here.
    EXPECT_EQ(f, 2) << c.name;
    EXPECT_EQ(d, 2) << c.name;
    EXPECT_EQ(v, engine::Vec3(2.0f)) << c.name;
    EXPECT_EQ(q, engine::QuatIdentity()) << c.name;
  }
}

// Squares of such values leave the range of a float: 1e30 squared is 1e60, far over the largest
// float of about 3.4e38, and 1e-30 squared falls to zero. Normalising by a plain squared length
// would therefore give zeros or NaN, although each component is finite.
TEST(NetStreams, HugeButFiniteTransformValuesLeaveAUnitRotation) {
  const float big = std::numeric_limits<float>::max();
  struct Case {
    const char* name;
    engine::Vec3 pos;
    engine::Quat rot;
    // False where the rotation is too short to give a direction; the copy must then keep the one
    // it had.
    bool rotTaken;
  };
  std::vector<Case> cases = {
      {"huge rotation", engine::Vec3(0.0f), engine::Quat(1e30f, 1e30f, 0, 0), true},
      {"largest floats", engine::Vec3(0.0f), engine::Quat(big, -big, big, big), true},
      {"huge position", engine::Vec3(big, -big, big), engine::Quat(0, 0, 1, 0), true},
      {"zero rotation", engine::Vec3(0.0f), engine::Quat(0, 0, 0, 0), false},
      {"vanishing rotation", engine::Vec3(0.0f), engine::Quat(1e-30f, 0, 0, 0), false},
  };
  for (auto& c : cases) {
    // Each case gets a room of its own, so a rotation taken in one case cannot become the starting
    // rotation of the next.
    MultiClient mc(2, Options());
    ASSERT_TRUE(mc.StartRoom("r"));
    int id = IdOf(Spawn(mc, 0));
    ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
    engine::GameObject& copy = mc.net(1).findView(id)->gameObject();
    auto* tv = copy.GetComponent<net::NetTransformView>();
    engine::Quat before = copy.transform().localRotation();
    std::vector<net::Value> items = {net::Value(c.pos), net::Value(c.rot), net::Value(engine::Vec3(1.0f))};
    net::StreamReader r(items);
    // The values are handed straight to the copy's component, as if sent by actor 1, so the case
    // does not depend on how they would travel.
    mc.With(1, [&] { tv->OnStreamRead(r, net::MessageInfo{1, 0, mc.net(1).findView(id)}); });
    // The component gets a few frames to act on what it read, so the checks cover the movement as
    // well as the reading.
    mc.Step(3);
    engine::Quat now = copy.transform().localRotation();
    EXPECT_TRUE(UnitAndFinite(now)) << c.name << ": " << now.w << " " << now.x << " " << now.y << " " << now.z;
    // Finite input is not enough by itself: the squared distance to a position of the largest
    // floats overflows to infinity, which could spoil a movement towards it.
    EXPECT_TRUE(engine::IsFinite(copy.transform().localPosition())) << c.name;
    if (!c.rotTaken) EXPECT_EQ(now, before) << c.name << ": keeps the last good rotation";
  }
}
