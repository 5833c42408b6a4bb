#include <gtest/gtest.h>

#include "platform/engine/Camera.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SoftwareRenderer.h"
#include "platform/engine/SpriteRenderer.h"

using namespace engine;

namespace {

// 100 x 100 pixels over the ground square (0, 0)..(10, 10): ten pixels per unit.
class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"render", 1, "", "", std::make_shared<Content>()});
    scope = std::make_unique<CurrentClientScope>(*client);
    image = std::make_shared<Texture2D>(100, 100);
  }
  void TearDown() override {
    scope.reset();
    client.reset();
  }
  // A sprite of one colour, w x h world units (10 texels per unit).
  static SpritePtr Solid(Color c, float w = 1, float h = 1, Vec2 pivot = {0.5f, 0.5f}) {
    auto t = std::make_shared<Texture2D>(int(w * 10), int(h * 10), ToColor32(c));
    return Sprite::Create(t, {0, 0, w * 10, h * 10}, pivot, 10);
  }
  SpriteRenderer& Put(SpritePtr s, Vec3 pos, Vec3 euler = {90, 0, 0}) {
    GameObject* go = client->scene().CreateGameObject("sprite");
    go->transform().SetPosition(pos);
    go->transform().SetEulerAngles(euler);
    auto& sr = go->AddComponent<SpriteRenderer>();
    sr.sprite = std::move(s);
    return sr;
  }
  Color32 At(int x, int y) const { return image->GetPixel32(x, y); }
  void Draw(Color background = Color::White()) {
    SoftwareRenderer r(*image, {0, 0}, {10, 10});
    r.Clear(background);
    r.DrawScene(client->scene());
  }

  std::unique_ptr<Client> client;
  std::unique_ptr<CurrentClientScope> scope;
  std::shared_ptr<Texture2D> image;
};

const Color32 kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 255, 0, 255};

TEST_F(RendererTest, ASpriteLandsOnItsPixels) {
  Put(Solid(Color::Red()), {5, 0, 5});
  Draw();
  // 4.5..5.5 in x and z: pixels 45..54.
  EXPECT_EQ(At(45, 45), kRed);
  EXPECT_EQ(At(54, 54), kRed);
  EXPECT_EQ(At(44, 50), kWhite);
  EXPECT_EQ(At(55, 50), kWhite);
  EXPECT_EQ(At(50, 44), kWhite);
  EXPECT_EQ(At(50, 55), kWhite);
  int red = 0;
  for (auto& p : image->GetPixels32()) red += p == kRed;
  EXPECT_EQ(red, 100);
}

TEST_F(RendererTest, PivotScaleAndTheUprightFallback) {
  // Pivot at the lower left: the sprite grows up and right from its position.
  Put(Solid(Color::Red(), 1, 1, {0, 0}), {2, 0, 2});
  // No lying-flat rotation (made in code): drawn flat all the same, scaled by 2.
  auto& big = Put(Solid(Color::Blue()), {7, 0, 7}, {0, 0, 0});
  big.transform().SetLocalScale(Vec3(2, 2, 2));
  Draw();
  EXPECT_EQ(At(20, 20), kRed);
  EXPECT_EQ(At(29, 29), kRed);
  EXPECT_EQ(At(19, 20), kWhite);
  EXPECT_EQ(At(30, 29), kWhite);
  EXPECT_EQ(At(60, 60), kBlue);
  EXPECT_EQ(At(79, 79), kBlue);
  EXPECT_EQ(At(59, 70), kWhite);
  EXPECT_EQ(At(80, 70), kWhite);
}

TEST_F(RendererTest, TurnsWithTheObjectAndFlips) {
  // Two units wide, one deep; turned a quarter about the vertical it lies along z.
  Put(Solid(Color::Red(), 2, 1), {5, 0, 5}, {0, 90, 0});
  Draw();
  EXPECT_EQ(At(50, 59), kRed);   // z = 5.95
  EXPECT_EQ(At(50, 41), kRed);   // z = 4.15
  EXPECT_EQ(At(58, 50), kWhite);  // x = 5.85
  EXPECT_EQ(At(46, 50), kRed);

  // Left half red, right half blue; flipX swaps them.
  client->scene().Destroy(client->scene().Find("sprite"));
  client->Step(0.02f);
  auto tex = std::make_shared<Texture2D>(10, 10, ToColor32(Color::Blue()));
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 5; ++x) tex->SetPixel32(x, y, kRed);
  auto& sr = Put(Sprite::Create(tex, {0, 0, 10, 10}, {0.5f, 0.5f}, 10), {5, 0, 5});
  Draw();
  EXPECT_EQ(At(46, 50), kRed);
  EXPECT_EQ(At(53, 50), kBlue);
  sr.flipX = true;
  Draw();
  EXPECT_EQ(At(46, 50), kBlue);
  EXPECT_EQ(At(53, 50), kRed);
}

TEST_F(RendererTest, SortsByOrderThenHeightThenCreation) {
  Put(Solid(Color::Red()), {5, 0, 5}).sortingOrder = 1;
  Put(Solid(Color::Blue()), {5, 3, 5}).sortingOrder = 0;  // higher, but a lower order
  // Same order: the higher one is on top, whenever it was made.
  Put(Solid(Color::Green()), {2, 2, 2}).sortingOrder = 0;
  Put(Solid(Color::Blue()), {2, 1, 2}).sortingOrder = 0;
  // Same order and height: the later one is on top.
  Put(Solid(Color::Green()), {8, 0, 8});
  Put(Solid(Color::Red()), {8, 0, 8});
  Draw();
  EXPECT_EQ(At(50, 50), kRed);
  EXPECT_EQ(At(20, 20), kGreen);
  EXPECT_EQ(At(80, 80), kRed);
}

TEST_F(RendererTest, TintAlphaAndWhatIsNotDrawn) {
  auto& half = Put(Solid(Color::White()), {5, 0, 5});
  half.color = Color(1, 0, 0, 0.5f);  // multiplies: white becomes red at half alpha
  auto& hidden = Put(Solid(Color::Blue()), {2, 0, 2});
  hidden.gameObject().SetActive(false);
  auto& off = Put(Solid(Color::Blue()), {8, 0, 8});
  off.SetEnabled(false);
  Put(nullptr, {8, 0, 2});
  auto holes = std::make_shared<Texture2D>(10, 10, Color32{0, 0, 255, 0});  // fully transparent
  Put(Sprite::Create(holes, {0, 0, 10, 10}, {0.5f, 0.5f}, 10), {2, 0, 8});
  Draw(Color::White());
  EXPECT_EQ(At(50, 50), (Color32{255, 128, 128, 255}));
  EXPECT_EQ(At(20, 20), kWhite);
  EXPECT_EQ(At(80, 80), kWhite);
  EXPECT_EQ(At(20, 80), kWhite);
  // Over a clear background the alpha is kept, not the background's colour.
  Draw(Color::Clear());
  EXPECT_EQ(At(50, 50), (Color32{255, 0, 0, 128}));
  // A material's main colour tints too.
  auto mat = std::make_shared<Material>();
  mat->SetMainColor(Color(0, 0, 1, 1));
  half.color = Color::White();
  half.material = mat;
  Draw();
  EXPECT_EQ(At(50, 50), kBlue);
}

TEST_F(RendererTest, ShapesInWorldCoordinates) {
  SoftwareRenderer r(*image, {0, 0}, {10, 10});
  r.Clear(Color::Black());
  r.FillRect({1, 0, 1}, {2, 0, 3}, Color::Red());
  EXPECT_EQ(At(10, 10), kRed);
  EXPECT_EQ(At(19, 29), kRed);
  EXPECT_EQ(At(20, 29), (Color32{0, 0, 0, 255}));
  r.FillCircle({7, 0, 7}, 1, Color::Green());
  EXPECT_EQ(At(70, 70), kGreen);
  EXPECT_EQ(At(70, 79), kGreen);
  EXPECT_EQ(At(77, 77), (Color32{0, 0, 0, 255}));  // outside the radius along the diagonal
  r.DrawLine({0, 0, 5.02f}, {10, 0, 5.02f}, Color::Blue());  // about one pixel wide: row 50 only
  for (int x = 0; x < 100; x += 11) {
    EXPECT_EQ(At(x, 50), kBlue) << x;
    EXPECT_EQ(At(x, 49), (Color32{0, 0, 0, 255})) << x;
  }
  EXPECT_EQ(r.WorldToPixel({2.5f, 0, 7.5f}), Vec2(25, 75));
  EXPECT_EQ(r.PixelToWorld(0, 0), Vec3(0.05f, 0, 0.05f));
  // Drawing wholly outside the view, or with nonsense sizes, touches nothing.
  Texture2D before = *image;
  r.FillRect({20, 0, 20}, {30, 0, 30}, Color::White());
  r.FillCircle({5, 0, 5}, -1, Color::White());
  r.DrawLine({-50, 0, -50}, {-40, 0, -40}, Color::White(), 3);
  EXPECT_EQ(image->GetPixels32(), before.GetPixels32());
}

TEST_F(RendererTest, ACameraViewAndAMapPicture) {
  client->app().screenWidth = 100;
  client->app().screenHeight = 100;
  GameObject* camGo = client->scene().CreateGameObject("Main Camera");
  camGo->transform().SetPosition({5, 20, 5});
  auto& cam = camGo->AddComponent<Camera>();
  cam.orthographic = true;
  cam.orthographicSize = 5;
  Put(Solid(Color::Red()), {5, 0, 5});
  SoftwareRenderer r = SoftwareRenderer::ForCamera(*image, cam);
  EXPECT_EQ(r.viewMin(), Vec2(0, 0));
  EXPECT_EQ(r.viewMax(), Vec2(10, 10));
  r.Clear(Color::White());
  r.DrawScene(client->scene());
  EXPECT_EQ(At(50, 50), kRed);
  EXPECT_EQ(At(40, 50), kWhite);
}

}  // namespace
