/*
 * Exercises the Paint editor: brush shapes, the pixel budget, tools and zoom, and the way a
 * picture travels to the backend and back. Build creates the editor and waits until its loading
 * has ended, so server objects and the stored profile must be prepared before it. The rule behind
 * many of the checks is that the pixels left plus the pixels painted on the custom canvas equal
 * the allowance. To test a reload, the first editor is destroyed and a second one is built on the
 * same server.
 */
#include <random>

#include "CustomisationFixture.h"
#include "data/TextureLoader.h"
#include "platform/engine/Transform.h"
#include "progression/Paint.h"

namespace {

using progressiontest::CustomisationFixture;

// Paints roughly every fifth pixel, leaving the rest as the new texture has them, so a comparison
// covers both painted and untouched pixels. The seed shifts the pattern and sets the blue channel.
// On a side of 128 the alpha runs from 40 to 167, so a painted pixel is never fully transparent.
engine::Texture2D Picture(int side, uint8_t seed) {
  engine::Texture2D t(side, side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if ((x * 7 + y * 3 + seed) % 5 == 0) t.SetPixel32(x, y, {uint8_t(x * 2), uint8_t(y), seed, uint8_t(40 + x)});
  return t;
}

class PaintTest : public CustomisationFixture {
 protected:
  progression::Paint* Build(const std::string& fallback = "Default.png") {
    auto* go = client->scene().CreateGameObject("Paint");
    auto& p = go->AddComponent<progression::Paint>();
    p.playerData = profile;
    p.fallbackGraffitiObject = fallback;
    auto* contentGo = Object(*go, "Content");
    p.content = &contentGo->transform();
    auto* canvasGo = Object(*contentGo, "Canvas");
    // The widget is 256 units wide and the canvas texture 128 pixels, so two units of pointer
    // travel make one pixel.
    canvasGo->AddComponent<engine::RectTransform>().size = {256, 256};
    p.paintingImage = &canvasGo->AddComponent<engine::RawImage>();
    p.scrollRect = Widget<engine::ScrollRect>(*go, "Scroll");
    p.scrollRectTransform = &p.scrollRect->gameObject().AddComponent<engine::RectTransform>();
    p.pixelCountText = Widget<engine::Text>(*go, "Pixels");
    p.graffitiNameText = Widget<engine::Text>(*go, "Name");
    p.brushSizeText = Widget<engine::Text>(*go, "Size");
    p.colorImage.push_back(Widget<engine::Image>(*go, "Swatch"));
    for (int i = 0; i < 3; ++i) {
      p.paintObjects.push_back(Object(*go, "Group" + std::to_string(i)));
      p.graffitiSpriteImages.push_back(Widget<engine::Image>(*go, "Preview" + std::to_string(i)));
    }
    // Loading ends for guests and for missing files too, so this wait suits the failure tests as
    // well. It is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(StepUntil([&] { return p.loaded(); }));
    return &p;
  }
  // A budget of `n` on a blank canvas.
  void Budget(progression::Paint& p, int n) {
    profile->availablePixels = n;
    p.ClearTexture();
    // Has to follow ClearTexture, which refunds what was painted: with 9 painted pixels, setting n
    // first would leave n + 9.
    p.localAvailablePixels = n;
  }
  static int Painted(const progression::Paint& p) { return progression::Paint::CountUsedPixels(p._customTexture.get()); }
  // Signed in with a stored profile (as `edit` leaves it), so the editor's reload finds it.
  backend::User SignInWithProfile(std::function<void(data::PlayerData&)> edit = {}) {
    auto u = SignIn();
    if (edit) edit(*profile);
    EXPECT_EQ(Run([&](auto cb) { return data::CloudSave::SaveDataCour(*profile, root(), u, cb); }), true);
    return u;
  }
  static bool SamePixels(const engine::Texture2D& a, const engine::Texture2D& b) {
    return a.width() == b.width() && a.height() == b.height() && a.GetPixels32() == b.GetPixels32();
  }
};

TEST_F(PaintTest, BrushesCoverTheirShapes) {
  struct Case {
    bool square;
    float size;
    int covered;
  };
  // Sizes are rounded with halves going to the even neighbour: the square of 2.5 covers 2 x 2 and
  // the one of 3.5 covers 4 x 4. Small circles shrink to a single pixel up to size 3, and size 4
  // covers a block of nine.
  const Case cases[] = {{false, 1, 1}, {false, 2, 1}, {false, 3, 1}, {false, 4, 9},   {false, 8, 37},
                        {true, 8, 64}, {true, 2.5f, 4}, {true, 3.5f, 16}, {false, 2.5f, 1}};
  auto* p = Build();
  for (const auto& c : cases) {
    // The budget is larger than the 128 x 128 = 16384 pixels of the canvas, so it can never cut a
    // stamp short and the count depends on the shape alone.
    Budget(*p, 100000);
    p->SetQuad(c.square);
    p->SetBrushSize(c.size);
    p->StampAt(64, 64);
    EXPECT_EQ(Painted(*p), c.covered) << c.square << " " << c.size;
    EXPECT_EQ(p->localAvailablePixels, 100000 - c.covered);
  }
  // The square of 8 at (x, y) spans x - 4 .. x + 3 and y - 4 .. y + 3.
  Budget(*p, 100000);
  p->SetQuad(true);
  p->SetBrushSize(8);
  p->StampAt(20, 30);
  const auto& tex = *p->_customTexture;
  // An even size has no middle pixel, so the square reaches one further down and left than up and
  // right. The corners (16, 26) and (23, 33) are inside, while 15, 24 and row 34 are just outside.
  EXPECT_GT(tex.GetPixel32(16, 26).a, 0);
  EXPECT_GT(tex.GetPixel32(23, 33).a, 0);
  EXPECT_EQ(tex.GetPixel32(15, 30).a, 0);
  EXPECT_EQ(tex.GetPixel32(24, 30).a, 0);
  EXPECT_EQ(tex.GetPixel32(20, 34).a, 0);
  EXPECT_EQ(p->brushSizeText->text, "8");
}

TEST_F(PaintTest, TheBudgetStopsAStampRepaintsAreFreeAndNothingIsPaintedAtZero) {
  auto* p = Build();
  Budget(*p, 3);
  p->StampAt(64, 64);  // a circle of 8 over fresh canvas
  // The stamp would cover 37 pixels but stops after the three it can pay for. The shortage is
  // logged once for the stamp, not once per refused pixel.
  EXPECT_EQ(Painted(*p), 3);
  EXPECT_EQ(p->localAvailablePixels, 0);
  EXPECT_EQ(LogCount("Недостаточно пикселей для рисования"), 1u);
  EXPECT_EQ(p->pixelCountText->text, "Available Pixels: 0");

  Budget(*p, 10);
  p->SetQuad(true);
  p->SetBrushSize(2);
  p->StampAt(10, 10);
  // A square of 2 takes four fresh pixels, 10 - 4 = 6. Stamping the same place again changes the
  // colour without touching the budget.
  EXPECT_EQ(p->localAvailablePixels, 6);
  p->SetHue(0.5f);
  p->StampAt(10, 10);
  EXPECT_EQ(p->localAvailablePixels, 6);
  EXPECT_EQ(p->_customTexture->GetPixel32(10, 10).r, 0);  // repainted cyan
  // Spends the rest without painting, to show that at 0 even a repaint, free a moment ago, is
  // refused.
  p->UsePixels(6);
  p->SetHue(0);
  p->StampAt(10, 10);
  EXPECT_EQ(p->_customTexture->GetPixel32(10, 10).r, 0);  // refused at 0
  EXPECT_EQ(LogCount("Недостаточно пикселей для рисования"), 2u);
  // Spending more than is left stops at 0 and does not go negative.
  p->UsePixels(5);
  EXPECT_EQ(p->localAvailablePixels, 0);
}

TEST_F(PaintTest, ClearingGivesEveryPaintedPixelBack) {
  auto* p = Build();
  Budget(*p, 0);
  // Writes into the texture directly, past the budget: three full rows of 128 and 116 pixels of a
  // fourth. With the budget at 0, the 500 that come back can only be the result of counting the
  // canvas.
  for (int i = 0; i < 500; ++i) p->_customTexture->SetPixel32(i % 128, i / 128, {1, 2, 3, 255});
  p->ClearTexture();
  EXPECT_EQ(p->localAvailablePixels, 500);
  EXPECT_EQ(Painted(*p), 0);
  EXPECT_EQ(LogCount("Текстура очищена. Возвращено 500 пикселей."), 1u);
}

TEST_F(PaintTest, BudgetAndPaintedPixelsAlwaysAddUpToTheAllowance) {
  auto* p = Build();
  const int allowance = 3000;
  Budget(*p, allowance);
  // The fixed seed repeats the same run, so a reported step number can be reproduced. The
  // distribution's mapping is left to the standard library, so another library may walk through
  // other steps.
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // 0.001 of 255 is about 0.26, less than one step of an 8-bit alpha. Together with 0 it covers
  // strokes that can leave a pixel invisible, where cost and painted count could drift apart.
  const float alphas[] = {0, 0.001f, 0.3f, 1};
  for (int step = 0; step < 600; ++step) {
    p->SetTool(pick(0, 3) == 0 ? progression::PaintTool::Eraser : progression::PaintTool::Pencil);
    p->SetQuad(pick(0, 1) == 1);
    p->SetBrushSize(float(pick(1, 14)));
    p->SetHue(float(pick(0, 100)) / 100);
    p->SetAlpha(alphas[pick(0, 3)]);
    // The canvas runs from 0 to 127, so these positions also give stamps that are partly or wholly
    // outside; clipped pixels must not cost anything.
    p->StampAt(pick(-6, 133), pick(-6, 133));
    ASSERT_EQ(p->localAvailablePixels + Painted(*p), allowance) << "step " << step;
    ASSERT_GE(p->localAvailablePixels, 0);
  }
}

TEST_F(PaintTest, TheFingerPansAndAZoomOfZeroIsIgnored) {
  auto* p = Build();
  p->SetFinger(true);
  EXPECT_TRUE(p->scrollRect->horizontal && p->scrollRect->vertical);
  p->SetPencil(false);  // a toggle turning off does nothing
  EXPECT_TRUE(p->_isTouch);
  p->SetPencil(true);
  EXPECT_FALSE(p->scrollRect->horizontal || p->scrollRect->vertical);

  p->content->SetLocalPosition({10, 20, 0});
  // The content position follows the ratio of new to old zoom: going from 1 to 2 moves (10, 20) to
  // (20, 40), and going back to 1 at the end restores the 10.
  p->ChangeSizeImage(2);
  EXPECT_FLOAT_EQ(p->content->localScale().x, 2);
  EXPECT_FLOAT_EQ(p->content->localPosition().x, 20);
  EXPECT_FLOAT_EQ(p->content->localPosition().y, 40);
  p->ChangeSizeImage(0);
  p->ChangeSizeImage(-3);
  EXPECT_FLOAT_EQ(p->content->localScale().x, 2);
  p->ChangeSizeImage(1);
  EXPECT_FLOAT_EQ(p->content->localPosition().x, 10);
  EXPECT_EQ(LogCount("масштаб не изменён"), 2u);
}

TEST_F(PaintTest, ThePointerPaintsOnlyWhileDownAndNotWithTheFinger) {
  auto* p = Build();
  Budget(*p, 1000);
  p->SetQuad(true);
  p->SetBrushSize(1);
  // The canvas widget is 256 wide around its pivot at the origin: the screen point (0, 0) is its centre.
  client->input().SetMousePosition({0, 0});
  Step();
  EXPECT_EQ(Painted(*p), 0);
  p->TouchImage(true);
  Step();
  EXPECT_EQ(Painted(*p), 1);
  EXPECT_GT(p->_customTexture->GetPixel32(64, 64).a, 0);
  p->SetFinger(true);
  // Still on the canvas, (128 - 100) / 2 = 14 pixels in from its edge, and the pointer is still
  // down. The unchanged count is therefore due to the finger tool and not to a miss.
  client->input().SetMousePosition({-100, -100});
  Step();
  EXPECT_EQ(Painted(*p), 1);
}

TEST_F(PaintTest, ASavedCanvasComesBackPixelForPixel) {
  auto u = SignInWithProfile([](data::PlayerData& d) { d.availablePixels = 5000; });
  auto* p = Build();
  ASSERT_EQ(p->localAvailablePixels, 5000);
  p->SetAlpha(0.6f);
  for (int i = 0; i < 10; ++i) p->StampAt(10 + i * 11, 20 + i * 9);
  p->SetTool(progression::PaintTool::Eraser);
  // (21, 29) is the centre of the second stamp, so the saved picture also contains erased pixels.
  p->StampAt(21, 29);
  // A copy by value, because the editor and its texture go away before the comparison.
  const engine::Texture2D painted = *p->_customTexture;
  p->SaveTexture();
  ASSERT_TRUE(AwaitRoutine(p->lastSave()));
  EXPECT_EQ(profile->graffiti[0].GraffitiSprite, p->_customTexture);
  EXPECT_EQ(LogCount("Данные игрока сохранены."), 1u);
  client->scene().Destroy(&p->gameObject());
  Step();

  auto* again = Build();
  EXPECT_TRUE(SamePixels(*again->_customTexture, painted));
  // The stored number is the whole allowance, not what was left. The new editor subtracts the
  // pixels it counts in the loaded picture.
  EXPECT_EQ(again->localAvailablePixels, 5000 - Painted(*again));
  EXPECT_EQ(LogCount("Загружено граффити. Использовано пикселей: "), 1u);

  // Another phone's spray loads the same picture.
  auto other = MakePhone("other");
  auto otherSession = backend::Session::Attach(*other, server);
  engine::TexturePtr spray;
  {
    // Backend calls act for the current client, so the second phone is made current for its
    // sign-up and download. spray is declared outside the block to outlive this scope.
    engine::CurrentClientScope s(*other);
    auto c = otherSession->auth().createUser("other@example.com", "secret-pass");
    ASSERT_TRUE(testsupport::StepUntil(*other, [&] { return c.done(); }));
    auto t = data::TextureLoader::LoadGraffitiOf(u.uid);
    ASSERT_TRUE(testsupport::StepUntil(*other, [&] { return t.done(); }));
    spray = t.result();
  }
  ASSERT_TRUE(spray);
  EXPECT_TRUE(SamePixels(*spray, painted));
}

TEST_F(PaintTest, AMissingOwnFileFallsBackToTheDefault) {
  SignInWithProfile();
  const engine::Texture2D def = Picture(128, 9);
  ASSERT_TRUE(server->SeedObject("Default.png", def.EncodeToPNG()).ok());
  auto* p = Build();
  EXPECT_EQ(LogCount("Файл не найден, загружаем дефолтную текстуру: "), 1u);
  EXPECT_TRUE(SamePixels(*p->_customTexture, def));
  EXPECT_EQ(p->graffitiIndex, 0);
}

TEST_F(PaintTest, WithBothFilesMissingTheCanvasIsBlankAndAnErrorIsLogged) {
  SignInWithProfile([](data::PlayerData& d) { d.availablePixels = 70; });
  auto* p = Build();
  EXPECT_EQ(LogCount("Ошибка загрузки дефолтной текстуры: "), 1u);
  EXPECT_EQ(Painted(*p), 0);
  EXPECT_EQ(p->localAvailablePixels, 70);
}

TEST_F(PaintTest, BadStoredImagesAreRefusedWithALogLine) {
  auto u = SignInWithProfile();
  // The store takes only sound PNGs under a .png name; a damaged fallback object can still be there.
  std::vector<uint8_t> corrupt = Picture(128, 1).EncodeToPNG();
  // Keeps the beginning of the PNG but cuts off its second half, so the download succeeds and the
  // decoding fails.
  corrupt.resize(corrupt.size() / 2);
  ASSERT_TRUE(server->SeedObject("Broken.bin", corrupt).ok());
  auto* p = Build("Broken.bin");
  EXPECT_EQ(LogCount("not an image"), 1u);
  EXPECT_EQ(Painted(*p), 0);
  client->scene().Destroy(&p->gameObject());
  Step();

  // This PNG is sound and stored under the user's own name, so it passes the upload and decodes.
  // It is refused for its side of 256 against the canvas of 128.
  ASSERT_TRUE(server->PutObject(token(), "graffities_" + u.uid + ".png", Picture(256, 1).EncodeToPNG()).ok());
  p = Build();
  EXPECT_EQ(LogCount("не совпадает с холстом"), 1u);
  EXPECT_EQ(Painted(*p), 0);
}

TEST_F(PaintTest, SavingABoughtGraffitiUploadsNothingAndRecordsThePick) {
  auto u = SignInWithProfile([](data::PlayerData& d) { d.graffiti[2].isPurchased = true; });
  auto bought = std::make_shared<engine::Texture2D>(Picture(128, 4));
  profile->graffiti[2].GraffitiSprite = bought;
  auto* p = Build();
  // Graffiti 1 is not owned, so one step to the right goes from 0 straight to 2.
  p->SwitchGraffiti(1);
  EXPECT_EQ(p->graffitiIndex, 2);
  EXPECT_TRUE(p->paintObjects[0]->activeSelf());
  EXPECT_FALSE(p->paintObjects[1]->activeSelf());
  EXPECT_EQ(p->paintingImage->texture, p->_texture);
  EXPECT_EQ(p->graffitiNameText->text, profile->graffiti[2].nameGraffiti);
  p->SaveTexture();
  ASSERT_TRUE(AwaitRoutine(p->lastSave()));
  EXPECT_EQ(Stored({"users", u.uid, "PlayerData", "pickedGraffitiIndex"}).text(), "2");
  EXPECT_EQ(LogCount("Текстура загружена в облако"), 0u);
  auto r = server->DownloadUrl("graffities_" + u.uid + ".png");
  EXPECT_FALSE(r.ok());

  // Right from the last owned one shows the own graffiti again.
  p->SwitchGraffiti(1);
  EXPECT_EQ(p->graffitiIndex, 0);
  EXPECT_EQ(p->paintingImage->texture, p->_customTexture);

  // The pick is restored at its owned position in a new editor.
  client->scene().Destroy(&p->gameObject());
  Step();
  // Without an own file the load would turn to the fallback, which is not on this server either.
  // Storing one lets the new editor load normally and then apply the pick.
  ASSERT_TRUE(server->PutObject(token(), "graffities_" + u.uid + ".png", Picture(128, 2).EncodeToPNG()).ok());
  profile->pickedGraffitiIndex = 2;
  ASSERT_EQ(Run([&](auto cb) { return data::CloudSave::SaveDataCour(*profile, root(), u, cb); }), true);
  auto* again = Build();
  EXPECT_EQ(again->graffitiIndex, 2);
  // graffitiIndex counts in the full list, currentGraffitiIndex among the owned ones. With 0 and 2
  // owned, graffiti 2 sits at position 1.
  EXPECT_EQ(again->currentGraffitiIndex, 1);
}

TEST_F(PaintTest, AGuestsSaveStopsBeforeTheUpload) {
  auto* p = Build();
  EXPECT_EQ(LogCount("Ошибка загрузки данных игрока."), 1u);
  Budget(*p, 50);
  p->StampAt(5, 5);
  p->SaveTexture();
  ASSERT_TRUE(AwaitRoutine(p->lastSave()));
  EXPECT_EQ(LogCount("Пользователь не авторизован. Граффити не сохранено."), 1u);
  // The sign-in check comes before both the upload and the profile save, so neither may leave a
  // trace in the log.
  EXPECT_EQ(LogCount("Сохранение данных игрока..."), 0u);
}

class PaintUploadFailureTest : public PaintTest {
 protected:
  // A PNG needs 57 bytes for its signature and the frames of its three required chunks, so no
  // canvas fits into 64. The limit applies to stored objects, and the profile can still be written
  // during set-up.
  void Tune(backend::Config& c) override { c.maxObjectBytes = 64; }
};

TEST_F(PaintUploadFailureTest, AFailedUploadIsAnErrorAndTheProfileIsNotSaved) {
  SignInWithProfile([](data::PlayerData& d) { d.availablePixels = 500; });
  auto* p = Build();
  p->StampAt(40, 40);
  p->SaveTexture();
  ASSERT_TRUE(AwaitRoutine(p->lastSave()));
  EXPECT_EQ(LogCount("Ошибка загрузки текстуры в облако: "), 1u);
  // The upload runs before the profile save, and its failure must end the routine there.
  EXPECT_EQ(LogCount("Сохранение данных игрока..."), 0u);
}

}  // namespace
