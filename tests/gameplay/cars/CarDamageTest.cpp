/*
 * Checks how a car's damage decal goes from hidden to visible as hits land on it. The fixture
 * builds a car in a one-client scene and gives it an authored picture, a renderer and two particle
 * systems; once the car is active there is a working texture, which starts as the picture with its
 * alpha cleared. The tests call the damage, ejection and reset methods and read pixels of that
 * texture, with the authored alpha as the ceiling. Expected pixels come from mapping a position on
 * the car to a row and column of the 16 x 16 grid.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gameplay/cars/CarDamage.h"
#include "platform/engine/Engine.h"

using namespace engine;
using namespace gameplay;

namespace {

// A car lying flat with its nose along +z, carrying a decal over a 16 x 16 damaged picture.
class CarDamageDecal : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_unique<Client>(ClientOptions{"decal", 1, "", "", std::make_shared<Content>()});
    CurrentClientScope scope(*client);
    picture = std::make_shared<Texture2D>(16, 16, Color32{200, 20, 10, 200});
    // The corner gets an alpha of 40 against 200 elsewhere, so a later hit there can tell a cap
    // per pixel from one cap for the whole picture.
    picture->SetPixel32(0, 0, Color32{1, 2, 3, 40});
    GameObject* car = client->scene().CreateGameObject("Car");
    car->transform().SetRotation(Euler(90.0f, 0.0f, 0.0f));
    GameObject* sparks = client->scene().CreateGameObject("Sparks");
    sparks->transform().SetParent(&car->transform());
    spark = &sparks->AddComponent<ParticleSystem>();
    spark->playOnAwake = false;
    GameObject* glass = client->scene().CreateGameObject("Windshield");
    glass->transform().SetParent(&car->transform());
    glass->transform().SetLocalPosition({0.0f, 0.3f, 0.0f});
    windshield = &glass->AddComponent<ParticleSystem>();
    windshield->playOnAwake = false;
    renderer = &car->AddComponent<SpriteRenderer>();
    // The car is switched off while CarDamage gets its references, so that they are set by the
    // time SetActive(true) below brings the component to life.
    car->SetActive(false);
    decal = &car->AddComponent<CarDamage>();
    decal->originalDamageTexture = picture;
    decal->destroyRenderer = renderer;
    decal->sparkPS = spark;
    decal->WindshieldEjectionPS = windshield;
    car->SetActive(true);
  }
  int Alpha(int x, int y) const { return decal->damageTexture->GetPixel32(x, y).a; }
  int Revealed() const {
    int n = 0;
    // Counts a pixel with any alpha at all, so a faint first hit counts the same as a full reveal.
    for (const auto& px : decal->damageTexture->GetPixels32()) n += px.a > 0;
    return n;
  }

  std::unique_ptr<Client> client;
  TexturePtr picture;
  CarDamage* decal = nullptr;
  SpriteRenderer* renderer = nullptr;
  ParticleSystem *spark = nullptr, *windshield = nullptr;
};

TEST_F(CarDamageDecal, StartsAsAHiddenPointFilteredCopyOfThePicture) {
  ASSERT_TRUE(decal->damageTexture);
  EXPECT_NE(decal->damageTexture, picture);
  EXPECT_EQ(decal->damageTexture->width(), 16);
  EXPECT_EQ(decal->damageTexture->height(), 16);
  EXPECT_EQ(decal->damageTexture->filterMode, FilterMode::Point);
  EXPECT_EQ(Revealed(), 0);
  EXPECT_EQ(decal->damageTexture->GetPixel32(5, 5), (Color32{200, 20, 10, 0})) << "colours kept, alpha cleared";
  ASSERT_TRUE(renderer->sprite);
  EXPECT_EQ(renderer->sprite->texture, decal->damageTexture);
  EXPECT_EQ(renderer->sprite->pivot, Vec2(0.5f, 0.5f));
  EXPECT_EQ(picture->GetPixel32(5, 5).a, 200) << "the authored picture is never touched";
}

TEST_F(CarDamageDecal, EachHitRevealsAQuarterOfThePictureUpToItsAlpha) {
  // 0.15 ahead of the centre, pushed 0.2 further out: 0.35 along the car, row 12 of 16; column 8.
  const Vec3 hit{0.0f, 0.0f, 0.15f};
  auto before = renderer->sprite;
  decal->ApplyDamage(hit, 10.0f);
  EXPECT_EQ(Alpha(8, 12), 50);
  EXPECT_EQ(Alpha(13, 12), 50) << "five to the side is inside the disc";
  EXPECT_EQ(Alpha(8, 7), 50) << "five below";
  EXPECT_EQ(Alpha(12, 8), 0) << "(4, 4) away is outside it";
  EXPECT_EQ(Alpha(14, 12), 0);
  // A disc of radius 5 covers 81 grid points. Centred on row 12 it reaches row 17, but rows 16 and
  // 17, with 7 points and 1, lie past the last row, 15, which leaves 73.
  EXPECT_EQ(Revealed(), 81 - 7 - 1) << "the disc of radius 5 less its two rows beyond the picture's top edge";
  EXPECT_NE(renderer->sprite, before) << "the sprite is rebuilt from the copy";
  EXPECT_TRUE(spark->isPlaying());
  EXPECT_FLOAT_EQ(spark->rateOverTime, 100.0f);
  EXPECT_LT(Magnitude(spark->transform().position() - hit), 1e-5f);

  // With the hit above this makes six; four steps of 50 already reach 200, so the last two must
  // add nothing.
  for (int k = 0; k < 5; ++k) decal->ApplyDamage(hit, 10.0f);
  EXPECT_EQ(Alpha(8, 12), 200) << "never beyond the picture's own alpha";
  EXPECT_EQ(decal->damageTexture->GetPixel32(8, 12), (Color32{200, 20, 10, 200}));
}

TEST_F(CarDamageDecal, HitsOffThePictureOrNotFiniteChangeNothing) {
  decal->ApplyDamage({0.0f, 0.0f, 5.0f}, 10.0f);
  EXPECT_EQ(Revealed(), 0) << "far ahead of the nose";
  decal->ApplyDamage({std::nanf(""), 0.0f, 0.0f}, 10.0f);
  // This position is on the picture, so it is the infinite force alone that has to stop the hit.
  decal->ApplyDamage({0.0f, 0.0f, 0.15f}, std::numeric_limits<float>::infinity());
  EXPECT_EQ(Revealed(), 0);
  // A corner pixel with its own small alpha caps there.
  decal->ApplyDamage({-0.45f, 0.0f, -0.35f}, 400.0f);
  EXPECT_EQ(Alpha(0, 0), 40);
}

TEST_F(CarDamageDecal, TheWindshieldIsRevealedAtOnceAndResetHidesEverything) {
  decal->EjectionEffect();
  // Windshield at 0.3 along the car: row int((0.3 + 0.05 + 0.6) / 1.2 x 16) = 12, column 8.
  EXPECT_EQ(Alpha(8, 12), 200);
  EXPECT_EQ(Alpha(15, 12), 200) << "seven columns aside is inside the ellipse";
  EXPECT_EQ(Alpha(0, 12), 200);
  EXPECT_EQ(Alpha(8, 15), 200) << "three rows up";
  EXPECT_EQ(Alpha(2, 15), 200) << "(6/10)^2 + (3/4)^2 <= 1";
  EXPECT_EQ(Alpha(1, 15), 0) << "(7/10)^2 + (3/4)^2 > 1";
  EXPECT_EQ(Alpha(8, 7), 0) << "five rows down is outside";
  EXPECT_TRUE(windshield->isPlaying());

  decal->ResetDamage();
  EXPECT_EQ(Revealed(), 0);
  EXPECT_EQ(renderer->sprite->texture, decal->damageTexture);
}

}  // namespace
