/*
 * Drives a Garage component through its public calls and checks the widgets, the shared car data,
 * the log lines and what reaches the backend. Build wires a full set of widgets to a scene object
 * and runs a frame, so ownership set with Own beforehand is already reflected in the first
 * display. The garage and the tests work on the same car objects, so a change on one side is
 * visible to the other. Saves run as routines, which is why a test steps the client until the save
 * has ended before it reads the stored data.
 */
#include <cmath>
#include <regex>

#include "CustomisationFixture.h"
#include "platform/engine/Transform.h"
#include "progression/Garage.h"

namespace {

using progressiontest::CustomisationFixture;

class GarageTest : public CustomisationFixture {
 protected:
  // The garage with a full layout: seven slot buttons, four colour buttons.
  progression::Garage* Build() {
    auto* go = client->scene().CreateGameObject("Garage");
    auto& g = go->AddComponent<progression::Garage>();
    g.carDataSO = cars;
    g.CentralCar = Widget<engine::Image>(*go, "CentralCar");
    g.PrevCar = Widget<engine::Image>(*go, "PrevCar");
    g.NextCar = Widget<engine::Image>(*go, "NextCar");
    for (int i = 0; i < 7; ++i) {
      g.CentralCarTuning.push_back(Widget<engine::Image>(*go, "Overlay" + std::to_string(i)));
      g.tuningBtnsImage.push_back(Widget<engine::Image>(*go, "Slot" + std::to_string(i)));
      g.tuningBtnsStockImage.push_back(Object(*go, "Stock" + std::to_string(i)));
      g.centralDetailImage.push_back(Widget<engine::Image>(*go, "Preview" + std::to_string(i)));
    }
    for (int k = 0; k < 4; ++k) g.colorBtnsImage.push_back(Widget<engine::Image>(*go, "Color" + std::to_string(k)));
    g.ColorPanel = Object(*go, "ColorPanel");
    g.TuningPanel = Object(*go, "TuningPanel");
    g.HColor = Widget<engine::Slider>(*go, "H");
    g.SColor = Widget<engine::Slider>(*go, "S");
    g.VColor = Widget<engine::Slider>(*go, "V");
    // The loop also covers the hue slider, so its 360 has to be set afterwards; in the other order
    // hue would end up on the 0 to 100 scale of saturation and value.
    for (auto* s : {g.HColor.get(), g.SColor.get(), g.VColor.get()}) s->maxValue = 100;
    g.HColor->maxValue = 360;
    g.Ssprite = Widget<engine::Image>(*go, "Ssprite");
    g.Vsprite = Widget<engine::Image>(*go, "Vsprite");
    g.ColorNameText = Widget<engine::Text>(*go, "ColorName");
    g.HcolorText = Widget<engine::Text>(*go, "Htext");
    g.ScolorText = Widget<engine::Text>(*go, "Stext");
    g.VcolorText = Widget<engine::Text>(*go, "Vtext");
    g.buyCarBtn = Object(*go, "BuyCar");
    g.DetailPanel = Object(*go, "DetailPanel");
    g.buyDetailBtn = Object(*go, "BuyDetail");
    g.pickDetailBtn = Object(*go, "PickDetail");
    g.centralTypeTuningText = Widget<engine::Text>(*go, "SlotName");
    g.TextNoneCentralImage = Object(*go, "None");
    g.background = Widget<engine::Image>(*go, "Background");
    g.isPickedCarBtn = Object(*go, "PickCar");
    g.isPickedCarImage = Object(*go, "PickedMark");
    g.isPickedCarText = Object(*go, "NotPicked");
    g.mainCar = Object(*go, "MainCar");
    // The fields are filled in by hand after AddComponent, so the frame has to wait until the
    // layout is complete. Tests read the display straight after Build and rely on this step having
    // shown the first car.
    Step();
    return &g;
  }
  data::CarSO& Car(int i) { return *cars->Cars[size_t(i)]; }
  // Sets the flags directly: the car itself plus skin 0 of each slot. Other skins keep their
  // state, which lets a test reach an unowned part on an owned car. Each slot must have at least
  // one skin, because skins[0] is not range-checked.
  void Own(int i) {
    Car(i).isPurchased = true;
    for (auto& t : Car(i).tunings) t.skins[0].isPurchased = true;
  }
  backend::Snapshot StoredCars(const backend::User& u) { return Stored({"users", u.uid, "carData"}); }
};

TEST_F(GarageTest, TheCarouselWrapsAtBothEnds) {
  struct Case {
    int cars, start, step, shown, prev, next;
  };
  const Case cases[] = {
      {6, 5, +1, 0, 5, 1},  // right from the last shows the first
      {6, 0, -1, 5, 4, 0},  // left from the first shows the last
      {6, 2, +1, 3, 2, 4},
      {1, 0, +1, 0, 0, 0},  // one car: it is its own neighbour
      {1, 0, -1, 0, 0, 0},
  };
  auto* g = Build();
  // The cases cut the shared list down, so each row is rebuilt from this copy; otherwise a one-car
  // row would leave too few cars for a later one.
  auto all = cars->Cars;
  for (const auto& c : cases) {
    cars->Cars.assign(all.begin(), all.begin() + c.cars);
    // Placing the index by hand makes the rows independent of each other. For the first row
    // SwapCar then goes from 5 to 6, which wraps to 0 in a list of six.
    g->numberCar = c.start;
    g->SwapCar(c.step);
    EXPECT_EQ(g->numberCar, c.shown) << c.cars << " " << c.start << " " << c.step;
    EXPECT_EQ(g->CentralCar->sprite, Car(c.shown).carSprite);
    EXPECT_EQ(g->PrevCar->sprite, Car(c.prev).carSprite);
    EXPECT_EQ(g->NextCar->sprite, Car(c.next).carSprite);
    EXPECT_EQ(g->CentralCar->material, Car(c.shown).materialCar);
  }
}

TEST_F(GarageTest, EverySwapReversesTheSpin) {
  auto* g = Build();
  EXPECT_FLOAT_EQ(g->rotationSpeedCar, -10);  // after the swap at creation
  float before = g->mainCar->transform().localEulerAngles().z;
  Step(6);
  float after = g->mainCar->transform().localEulerAngles().z;
  // Euler angles wrap at 360, so a small backward turn can read as a jump from 0 to 359. The
  // remainder maps the difference into -180 to 180, and 359 becomes -1.
  float turned = std::remainder(after - before, 360.0f);
  EXPECT_NEAR(turned, -1.0f, 1e-3);
  g->SwapCar(1);
  EXPECT_FLOAT_EQ(g->rotationSpeedCar, 10);
  before = g->mainCar->transform().localEulerAngles().z;
  Step(6);
  EXPECT_NEAR(std::remainder(g->mainCar->transform().localEulerAngles().z - before, 360.0f), 1.0f, 1e-3);
  g->SwapCar(-1);
  EXPECT_FLOAT_EQ(g->rotationSpeedCar, -10);
}

TEST_F(GarageTest, ColourEditsFollowTheStoredColour) {
  Own(0);
  auto* g = Build();
  auto& slot = Car(0).colorCar[0];
  g->ColorPick(0);
  EXPECT_EQ(g->ColorNameText->text, "Color 1");
  EXPECT_TRUE(g->ColorPanel->activeSelf());
  EXPECT_FALSE(g->TuningPanel->activeSelf());

  // Saturation 0 loses the hue: raising it again gives red whatever the hue slider says.
  g->OnSColorValueChanged(100);
  EXPECT_EQ(slot.colorString, "FF0000");  // white has no hue
  // The saturation has to be raised first: 120 degrees is pure green at full saturation and value,
  // while at saturation 0 any hue would still be white.
  g->OnHColorValueChanged(120);
  EXPECT_EQ(slot.colorString, "00FF00");
  g->OnSColorValueChanged(0);
  g->OnSColorValueChanged(100);
  EXPECT_EQ(slot.colorString, "FF0000");
  EXPECT_EQ(g->HColor->value(), 0);  // the slider was never told

  // A hue of 360 is the hue 0.
  g->OnHColorValueChanged(360);
  EXPECT_EQ(slot.colorString, "FF0000");

  g->OnHColorValueChanged(200.7f);
  // The label drops the fraction, 200.7 to 200, while the tint of Ssprite below is computed from
  // the unrounded 200.7 / 360.
  EXPECT_EQ(g->HcolorText->text, "200");
  EXPECT_TRUE(std::regex_match(slot.colorString, std::regex("[0-9A-F]{6}"))) << slot.colorString;
  EXPECT_EQ(slot.color.a, 1);
  EXPECT_EQ(Car(0).materialCar->GetColor("_ColorB1"), slot.color);
  EXPECT_EQ(g->colorBtnsImage[0]->color, slot.color);
  EXPECT_FLOAT_EQ(g->background->color.a, 0.2f);
  EXPECT_EQ(g->Ssprite->color, engine::HSVToRGB(200.7f / 360, 1, 1));

  // Picking the slot again shows the stored colour as whole slider steps, without notifying.
  g->OnVColorValueChanged(50);
  std::string kept = slot.colorString;
  g->ColorPick(0);
  EXPECT_EQ(g->VColor->value(), 50);
  EXPECT_EQ(g->VcolorText->text, "50");
  EXPECT_EQ(slot.colorString, kept);
}

TEST_F(GarageTest, AnUnownedCarOffersOnlyTheBuyButtonAndPicksNothing) {
  auto u = SignIn();
  auto* g = Build();
  ASSERT_FALSE(Car(0).isPurchased);
  EXPECT_TRUE(g->buyCarBtn->activeSelf());
  EXPECT_FALSE(g->DetailPanel->activeSelf());
  EXPECT_FALSE(g->isPickedCarBtn->activeSelf());
  EXPECT_TRUE(g->isPickedCarText->activeSelf());

  g->PickCar();
  g->PickDetail();
  // -1 stands for no car picked, and the refused calls must leave it there. Both refusals log the
  // same line, hence the count of two below.
  EXPECT_EQ(cars->pickedCar, -1);
  EXPECT_FALSE(g->lastSave().running());
  EXPECT_EQ(LogCount("не куплена; выбор отклонён"), 2u);
  // A few frames give a wrongly started save the chance to land before the stored node is checked
  // for absence.
  Step(3);
  EXPECT_FALSE(StoredCars(u).exists());
}

TEST_F(GarageTest, PartsArePickedOnlyWhenOwnedAndSaved) {
  auto u = SignIn();
  Own(0);
  auto* g = Build();
  g->DetailTuning(1);
  EXPECT_EQ(g->centralTypeTuningText->text, "Back Bumper");
  EXPECT_TRUE(g->TextNoneCentralImage->activeSelf());
  g->ChangeDetail(-1);  // the last skin, not owned
  const int last = int(Car(0).tunings[1].skins.size()) - 1;
  EXPECT_EQ(g->numberDetail, last);
  EXPECT_TRUE(g->buyDetailBtn->activeSelf());
  EXPECT_FALSE(g->pickDetailBtn->activeSelf());
  g->PickDetail();
  EXPECT_EQ(Car(0).pickedTuningSpriteIndices[1], 0);

  Car(0).tunings[1].skins[size_t(last)].isPurchased = true;
  // The flag was changed behind the garage's back. A step of 0 stays on the same skin but
  // refreshes the buy and pick buttons from the new ownership.
  g->ChangeDetail(0);
  EXPECT_TRUE(g->pickDetailBtn->activeSelf());
  g->PickDetail();
  EXPECT_EQ(Car(0).pickedTuningSpriteIndices[1], last);
  EXPECT_EQ(g->tuningBtnsImage[1]->sprite, Car(0).tunings[1].skins[size_t(last)].skinSprite);
  EXPECT_EQ(g->CentralCarTuning[1]->sprite, Car(0).tunings[1].skins[size_t(last)].skinSprite);
  // The stock marker belongs to skin 0, so it goes away once another skin is fitted.
  EXPECT_FALSE(g->tuningBtnsStockImage[1]->activeSelf());
  ASSERT_TRUE(AwaitRoutine(g->lastSave()));
  EXPECT_EQ(StoredCars(u).child("Cars").child("0").child("pickedTuningSpriteIndices").child("1").text(),
            std::to_string(last));
  EXPECT_EQ(LogCount("Данные успешно сохранены при выходе."), 1u);
}

TEST_F(GarageTest, TwoQuickPicksLandInTheOrderTheyStarted) {
  auto u = SignIn();
  Own(0);
  Own(1);
  auto* g = Build();
  // No frame runs between the two picks, so the second save is requested while the first is still
  // outstanding. lastSave then refers to the second; the stored 1 together with two success lines
  // shows that both ran and the older one did not overwrite the newer.
  g->PickCar();
  g->SwapCar(1);
  g->PickCar();
  ASSERT_TRUE(AwaitRoutine(g->lastSave()));
  Step(3);
  EXPECT_EQ(StoredCars(u).child("pickedCar").text(), "1");
  EXPECT_EQ(LogCount("Данные успешно сохранены при выходе."), 2u);
}

TEST_F(GarageTest, TheLeaveSaveLandsThoughTheSceneChangesInThatFrame) {
  auto u = SignIn();
  Own(0);
  auto* g = Build();
  g->ColorPick(1);
  g->OnVColorValueChanged(0);
  g->Exit();
  client->scene().Destroy(&g->gameObject());
  // The garage is destroyed, so its lastSave can no longer be asked through g. The log line is the
  // remaining sign that the save outlived its component.
  ASSERT_TRUE(StepUntil([&] { return LogCount("Данные успешно сохранены при выходе.") == 1; }));
  EXPECT_EQ(StoredCars(u).child("Cars").child("0").child("colorCar").child("1").child("colorString").text(), "000000");
}

TEST_F(GarageTest, AGuestsSaveIsOnlyLogged) {
  Own(0);
  auto* g = Build();
  g->Exit();
  // Without a sign-in the routine still has to end; a save that hung would fail here before the
  // log is looked at.
  ASSERT_TRUE(AwaitRoutine(g->lastSave()));
  EXPECT_EQ(LogCount("Ошибка при сохранении данных при выходе."), 1u);
  g->SwapCar(1);  // still usable
  EXPECT_EQ(g->numberCar, 1);
}

TEST_F(GarageTest, DamagedIndicesAndAShortLayoutLeaveItemsBlank) {
  Own(0);
  auto& car = Car(0);
  // One index past the end, one below zero and one valid. The two bad ones must each log an empty
  // slot and leave the button without a sprite, without disturbing the third.
  car.pickedTuningSpriteIndices = {99, -1, 0};
  auto* g = Build();
  EXPECT_GE(LogCount("слот пуст"), 2u);
  EXPECT_EQ(g->tuningBtnsImage[0]->sprite, nullptr);
  EXPECT_EQ(g->tuningBtnsImage[2]->sprite, car.tunings[2].skins[0].skinSprite);
  EXPECT_EQ(g->tuningBtnsImage[6]->sprite, nullptr);  // more buttons than slots
  g->DetailTuning(6);
  g->ColorPick(3);  // more colour buttons than colours
  g->OnHColorValueChanged(90);
  EXPECT_EQ(car.colorCar[0].colorString, "FFFFFF");

  // numberCar still holds an index from the full list, so the calls below must check for an empty
  // list before using it.
  cars->Cars.clear();
  g->SwapCar(1);
  g->PickCar();
  g->Exit();
  EXPECT_GE(LogCount("в данных нет машин"), 1u);
}

}  // namespace
