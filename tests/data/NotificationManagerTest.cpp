/*
 * Runs the toast service in a small hand-written scene and follows each toast from showing to
 * removal by stepping the client in frames of 0.1 s. A toast holds its alpha until one second
 * before its duration ends, then fades linearly and is removed from the panel. The tests read this
 * through the panel's child count and each toast's alpha. They also cover overlapping toasts, a
 * second service arriving with a scene load, and a sound index outside the list.
 */
#include <gtest/gtest.h>

#include <memory>

#include "RegisterAll.h"
#include "data/NotificationManager.h"
#include "platform/engine/Audio.h"
#include "platform/engine/Client.h"
#include "platform/engine/Ui.h"

namespace {

using data::NotificationManager;
using engine::Json;

class NotificationManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The templates below name their components by text, so the types are registered before the
    // scene is loaded from them.
    citygame::RegisterAllTypes();
    auto content = std::make_shared<engine::Content>();
    // An alpha of 0.8 instead of 1 lets the tests show that the fade starts from the template's
    // value.
    content->AddTemplate("Toast", Json::parse(R"({
      "name": "Toast",
      "components": [{"type": "CanvasGroup", "alpha": 0.8}, {"type": "AudioSource"}],
      "children": [{"name": "Label", "components": [{"type": "Text"}]}]
    })"));
    // "panel" refers to the child's id. The sound list makes index 0 "Pop" and index 1 "Reward".
    content->AddTemplate("Toasts", Json::parse(R"({
      "name": "Toasts",
      "components": [{"type": "NotificationManager", "notificationPrefab": "Toast",
                      "notificationsParent": "panel", "soundEffect": ["Pop", "Reward"]}],
      "children": [{"id": "panel", "name": "Panel"}]
    })"));
    content->AddScene("Menu", Json::parse(R"({"objects": [{"template": "Toasts"}, {"name": "Camera"}]})"));
    content->AddClip(std::make_shared<engine::AudioClip>(engine::AudioClip{"Pop", 0.4f}));
    content->AddClip(std::make_shared<engine::AudioClip>(engine::AudioClip{"Reward", 0.9f}));
    client = std::make_unique<engine::Client>(engine::ClientOptions{"p1", 1, "", "", content});
    // This scope ends with SetUp, which is why Show and some tests open their own around calls
    // that need a current client.
    engine::CurrentClientScope s(*client);
    ASSERT_TRUE(client->scene().LoadSceneNow("Menu"));
    // The service and panel pointers are kept for the whole test without owning anything, so they
    // rely on this first service surviving later scene loads.
    service = NotificationManager::Instance();
    ASSERT_NE(service, nullptr);
    panel = service->notificationsParent.get();
    ASSERT_NE(panel, nullptr);
  }

  void Show(const std::string& text, float duration, int sound = 0) {
    engine::CurrentClientScope s(*client);
    service->ShowNotification(text, duration, sound);
  }
  // Frames(10) moves time on by one second.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) client->Step(0.1f);
  }
  // Gives null when the panel has no child i. Alpha does not check for that, so call it only while
  // the toast exists.
  engine::GameObject* Toast(int i) const {
    engine::Transform* t = panel->GetChild(i);
    return t ? &t->gameObject() : nullptr;
  }
  float Alpha(int i) const { return Toast(i)->GetComponent<engine::CanvasGroup>()->alpha; }

  std::unique_ptr<engine::Client> client;
  NotificationManager* service = nullptr;
  engine::Transform* panel = nullptr;
};

TEST_F(NotificationManagerTest, FiveSecondToastKeepsItsAlphaThenFadesOverTheLastSecond) {
  Show("Опыт Увеличен на 100XP!", 5.0f, 1);
  ASSERT_EQ(panel->childCount(), 1);
  engine::GameObject* toast = Toast(0);
  EXPECT_EQ(toast->GetComponentInChildren<engine::Text>()->text, "Опыт Увеличен на 100XP!");
  auto& played = toast->GetComponent<engine::AudioSource>()->played();
  // Sound index 1 picks the second entry of the list, played once as a one-shot.
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].clip, "Reward");
  EXPECT_TRUE(played[0].oneShot);

  Frames(39);  // 3.9 s
  EXPECT_FLOAT_EQ(Alpha(0), 0.8f);
  Frames(1);   // 4.0 s: the fade starts from the template's alpha
  EXPECT_NEAR(Alpha(0), 0.8f, 1e-4);
  float last = Alpha(0);
  // Eight steps of 0.08 bring the alpha from 0.8 down to about 0.16, so the toast is still there
  // when the loop ends.
  for (int i = 0; i < 8; ++i) {
    Frames(1);
    EXPECT_NEAR(last - Alpha(0), 0.08f, 1e-3);  // linear: a tenth of the start alpha per 0.1 s
    last = Alpha(0);
  }
  Frames(3);  // 5.2 s
  EXPECT_EQ(panel->childCount(), 0);
}

// With a duration under one second there is no hold time. The fade still takes its full second, so
// the toast outlives the 0.5 s it was given.
TEST_F(NotificationManagerTest, ShortToastFadesFromTheNextFrameForOneSecond) {
  Show("Case is empty", 0.5f, 1);
  Frames(1);
  EXPECT_NEAR(Alpha(0), 0.8f, 1e-4);
  Frames(5);
  // The first frame started the fade at zero, so five more have taken off 5 x 0.08 = 0.4.
  EXPECT_NEAR(Alpha(0), 0.4f, 1e-3);
  Frames(4);  // t is about 0.9..1.0
  EXPECT_LE(Alpha(0), 0.08f + 1e-3);
  Frames(2);
  EXPECT_EQ(panel->childCount(), 0);
}

TEST_F(NotificationManagerTest, TwoToastsStackAndFadeIndependently) {
  Show("first", 5.0f);
  // Two seconds means one second of hold and one of fade, so this toast is halfway through its
  // fade at 1.5 s.
  Show("second", 2.0f);
  ASSERT_EQ(panel->childCount(), 2);
  EXPECT_EQ(Toast(0)->GetComponentInChildren<engine::Text>()->text, "first");
  EXPECT_EQ(Toast(1)->GetComponentInChildren<engine::Text>()->text, "second");
  Frames(15);  // 1.5 s: the short one is fading
  EXPECT_FLOAT_EQ(Alpha(0), 0.8f);
  EXPECT_LT(Alpha(1), 0.8f);
  Frames(8);   // 2.3 s: the short one is gone, the long one untouched
  ASSERT_EQ(panel->childCount(), 1);
  EXPECT_EQ(Toast(0)->GetComponentInChildren<engine::Text>()->text, "first");
  EXPECT_FLOAT_EQ(Alpha(0), 0.8f);
  // 53 frames have now passed, 5.3 s, which is beyond the end of the first toast too.
  Frames(30);
  EXPECT_EQ(panel->childCount(), 0);
}

TEST_F(NotificationManagerTest, SecondServiceDestroysItselfAndToastsCarryOn) {
  Show("kept", 5.0f);
  Frames(10);
  {
    engine::CurrentClientScope s(*client);
    ASSERT_TRUE(client->scene().LoadSceneNow("Menu"));  // carries a second service
  }
  Frames(1);
  // Counted after a frame has run. The check below shows that the survivor is the first service
  // and not the newly loaded one.
  EXPECT_EQ(client->scene().FindObjectsOfType<NotificationManager>().size(), 1u);
  {
    engine::CurrentClientScope s(*client);
    EXPECT_EQ(NotificationManager::Instance(), service);
  }
  ASSERT_EQ(panel->childCount(), 1);  // the toast survived the load
  Frames(30);                          // 4.1 s: fading
  EXPECT_LT(Alpha(0), 0.8f);
  Show("after", 5.0f);
  EXPECT_EQ(panel->childCount(), 2);
  Frames(15);
  // "kept" is 5.6 s old by now and gone, while "after" has been up for 1.5 s and is still holding.
  EXPECT_EQ(panel->childCount(), 1);
}

TEST_F(NotificationManagerTest, UnknownSoundStillShowsTheToast) {
  // The list has two sounds, so 7 is out of range: the toast appears, nothing is played, and the
  // log says so.
  Show("no sound", 5.0f, 7);
  ASSERT_EQ(panel->childCount(), 1);
  EXPECT_TRUE(Toast(0)->GetComponent<engine::AudioSource>()->played().empty());
  EXPECT_TRUE(client->log().Contains("no sound effect 7"));
}

}  // namespace
