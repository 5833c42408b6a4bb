/*
 * Drives Input by hand to show how raw state becomes what a frame sees. Setters store keys, axes
 * and touches; BeginFrame first runs the sources with its time step, then latches the result and
 * works out the key edges. The mouse position skips the latch. Client::Step latches once per
 * frame, before components update.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/engine/Engine.h"

using namespace engine;

namespace {

TEST(InputTest, KeyEdgesLastExactlyOneFrame) {
  Input in;
  in.SetKey("Space", true);
  EXPECT_FALSE(in.GetKey("Space"));  // raw state waits for the latch
  in.BeginFrame();
  EXPECT_TRUE(in.GetKey("Space"));
  EXPECT_TRUE(in.GetKeyDown("Space"));
  EXPECT_TRUE(in.anyKeyDown());
  in.BeginFrame();
  EXPECT_TRUE(in.GetKey("Space"));
  EXPECT_FALSE(in.GetKeyDown("Space"));
  in.SetKey("Space", true);  // held again: no new press
  in.BeginFrame();
  EXPECT_FALSE(in.GetKeyDown("Space"));
  in.SetKey("Space", false);
  in.BeginFrame();
  EXPECT_FALSE(in.GetKey("Space"));
  EXPECT_TRUE(in.GetKeyUp("Space"));
  in.BeginFrame();
  EXPECT_FALSE(in.GetKeyUp("Space"));
}

TEST(InputTest, ATapBetweenTwoFramesIsStillSeen) {
  Input in;
  in.SetKey("C", true);
  in.SetKey("C", false);
  in.BeginFrame();
  // Both edges show in one frame although the key is already up at the latch, so a press shorter
  // than a frame is not lost.
  EXPECT_TRUE(in.GetKeyDown("C"));
  EXPECT_TRUE(in.GetKeyUp("C"));
  EXPECT_FALSE(in.GetKey("C"));
  in.BeginFrame();
  EXPECT_FALSE(in.GetKeyDown("C"));
  EXPECT_FALSE(in.GetKeyUp("C"));
  // A release that never reached a frame reports nothing.
  in.SetKey("R", true);
  in.ResetAll();
  in.BeginFrame();
  EXPECT_FALSE(in.GetKeyUp("R"));
}

TEST(InputTest, AxesTouchesAndPointer) {
  Input in;
  // Axis values are limited to 1 at the top, so 3 reads as 1, and NaN reads as 0.
  in.SetAxis("Horizontal", 3);
  in.SetAxis("Vertical", std::numeric_limits<float>::quiet_NaN());
  in.SetMousePosition(Vec2(10, 20));
  EXPECT_EQ(in.mousePosition(), Vec2(10, 20));  // the pointer is seen at once
  in.BeginFrame();
  EXPECT_EQ(in.GetAxis("Horizontal"), 1.0f);
  EXPECT_EQ(in.GetAxis("Vertical"), 0.0f);
  EXPECT_EQ(in.GetAxis("Never"), 0.0f);
  EXPECT_EQ(in.mousePosition(), Vec2(10, 20));
  EXPECT_EQ(in.touchCount(), 0);
  EXPECT_EQ(in.GetTouch(3).fingerId, 0);  // out of range: harmless
  in.SetTouches({Input::Touch{4, {1, 2}, {0, 0}, Input::Touch::Phase::Began}});
  in.BeginFrame();
  ASSERT_EQ(in.touchCount(), 1);
  EXPECT_EQ(in.GetTouch(0).fingerId, 4);
  in.SetKey(Input::MouseKey(0), true);
  in.BeginFrame();
  EXPECT_TRUE(in.GetMouseButtonDown(0));
  // The button was latched as down, so the reset shows up as a release at the next latch, unlike a
  // press no frame has seen.
  in.ResetAll();
  in.BeginFrame();
  EXPECT_TRUE(in.GetMouseButtonUp(0));
  EXPECT_EQ(in.GetAxis("Horizontal"), 0.0f);
}

TEST(InputTest, SourcesWriteBeforeTheLatch) {
  Input in;
  std::vector<float> dts;
  auto sub = in.AddSource([&](float dt) {
    dts.push_back(dt);
    // The size is 1 only on the first call, so the key is down in the first frame and up in the
    // second.
    in.SetKey("F", dts.size() == 1);
  });
  in.BeginFrame(0.25f);
  EXPECT_TRUE(in.GetKeyDown("F"));  // in the same frame
  in.BeginFrame(0.5f);
  EXPECT_TRUE(in.GetKeyUp("F"));
  sub.Reset();
  in.BeginFrame(1);
  EXPECT_EQ(dts, (std::vector<float>{0.25f, 0.5f}));
}

TEST(InputTest, ClientFramesLatchInputOncePerFrame) {
  Client client(ClientOptions{"input", 1, "", "", std::make_shared<Content>()});
  struct Reader : Component {
    int jumps = 0;
    void Update() override {
      if (client().input().GetKeyDown("Space")) ++jumps;
    }
  };
  Reader* r;
  {
    CurrentClientScope s(client);
    r = &client.scene().CreateGameObject("p")->AddComponent<Reader>();
  }
  client.input().SetKey("Space", true);
  // The key stays held for all five frames, but only the first has its down edge, so jumps ends at
  // 1.
  for (int i = 0; i < 5; ++i) client.Step(0.02f);
  EXPECT_EQ(r->jumps, 1);
}

}  // namespace
