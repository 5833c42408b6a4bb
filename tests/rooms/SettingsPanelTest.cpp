// The match settings panel, as the shipped match scene lays it out, on the small match scene.
#include <cmath>
#include <string>
#include <vector>

#include "data/CloudDataManager.h"
#include "data/SafePrefs.h"
#include "gameplay/PlayerMatchFixture.h"
#include "platform/engine/Audio.h"
#include "rooms/ButtonSettings.h"

namespace playertest {
namespace {

using data::SafePrefs;
using rooms::ButtonSettings;

// The shipped scene's settings panel, bound to the small scene's hub.
std::shared_ptr<const engine::Content> PanelContent() {
  // Cuts the panel out of the shipped scene and pastes it as text into the small one, so the tests
  // follow the shipped layout. This is done once, on a copy of the shared content.
  static std::shared_ptr<const engine::Content> content = [] {
    auto c = std::make_shared<engine::Content>(*testsupport::RepoContent());
    const engine::Json* shipped = c->SceneJson("DefaultScene");
    engine::Json panel;
    // Only direct children of MatchHUD are looked at. If no panel is found, the value stays null
    // and the check below reports it.
    for (auto& o : (*shipped)["objects"])
      if (o.value("name", "") == "MatchHUD")
        for (auto& ch : o["children"])
          if (ch.value("name", "") == "SettingsPanel") panel = ch;
    EXPECT_FALSE(panel.is_null()) << "the shipped scene has its settings panel";
    std::string p = panel.dump();
    // Points the panel's references at the small scene's hub by changing the id "playermanager" to
    // "pm". The 15 counts the 13 letters and both quotes. The loop ends because the replacement
    // does not contain the searched text.
    for (size_t at = p.find("\"playermanager\""); at != std::string::npos; at = p.find("\"playermanager\""))
      p.replace(at, 15, "\"pm\"");
    std::string s = kSceneJson;
    s.replace(s.find("MODE"), 4, "0");
    s.insert(s.find(R"({"name": "PlayerManager")"), p + ",\n    ");
    // The anchor is 25 characters long, so the added fields land directly behind its comma. They
    // link the hub back to the pasted panel and its label slider.
    s.insert(s.find(R"("playerPrefab": "Player",)") + 25, R"( "buttonSettings": "settings", "sizeLabelSlider": "s_labels",)");
    c->AddScene("PlayerTestScene", engine::Json::parse(s));
    return c;
  }();
  return content;
}

class SettingsPanel : public PlayerMatch {
 protected:
  // The optional callback runs for each phone just before it enters the scene, so preferences
  // written there already exist when the panel starts and reads them.
  void Open(int clients, const std::function<void(int)>& beforeEntering = {}) {
    testsupport::MultiClientOptions o;
    o.content = PanelContent();
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    ASSERT_TRUE(mc->StartRoom("match"));
    for (int i = 0; i < clients; ++i) {
      if (beforeEntering) mc->With(i, [&] { beforeEntering(i); });
      Enter(i);
    }
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 300));
    mc->Step(2);
  }
  ButtonSettings* Panel(int i) { return mc->scene(i).FindObjectOfType<ButtonSettings>(true); }
  float Mixer(int i, const char* param) {
    // Starts at 999, far from the levels the tests expect, so a parameter that GetFloat does not
    // fill in fails the comparison.
    float dB = 999;
    Panel(i)->audioMixerGroup->GetFloat(param, dB);
    return dB;
  }
};

TEST(SettingsPanelRules, TheVolumeLaw) {
  struct Case {
    float volume, dB;
  };
  for (const Case& c : std::vector<Case>{{0.01f, -80}, {0.005f, -80}, {0, -80}, {0.1f, -20}, {1, 0}, {0.5f, -6.0206f}})
    EXPECT_NEAR(ButtonSettings::VolumeToDb(c.volume), c.dB, 1e-3) << c.volume;
}

TEST_F(SettingsPanel, EachSettingIsRestoredAndStoredAgain) {
  Open(1, [](int) {
    SafePrefs::SetFloat("sliderCamera", 0.5f);
    SafePrefs::SetFloat("sliderSound", 0.1f);
    SafePrefs::SetFloat("sliderMusic", 0.01f);
    SafePrefs::SetInt("toggleMuteSound", 1);
    SafePrefs::SetFloat("sliderTransparencyCanvas", 0.05f);
    SafePrefs::SetInt("CarController", 1);
    SafePrefs::SetInt("Vsync", 0);
    SafePrefs::SetInt("Lead", 1);
    SafePrefs::SetInt("toggleShadow", 1);
  });
  ButtonSettings* p = Panel(0);
  EXPECT_FLOAT_EQ(p->sliderCamera->value(), 0.5f);
  EXPECT_FLOAT_EQ(p->sliderSound->value(), 0.1f);
  EXPECT_FLOAT_EQ(p->sliderMusic->value(), 0.01f);
  EXPECT_TRUE(p->toggleMuteSound->isOn());
  EXPECT_FLOAT_EQ(p->sliderTransparencyCanvas->value(), 0.2f) << "never below 0.2";
  EXPECT_EQ(p->carControllerDropDown->value(), 1);
  EXPECT_EQ(mc->client(0).app().vSyncCount, 0);
  EXPECT_FALSE(p->toggleVsync->isOn());
  EXPECT_TRUE(p->toggleLead->isOn());
  // The stored 1 shows as an unticked box here, the reverse of Lead, where 1 means ticked.
  EXPECT_FALSE(p->toggleShadow->isOn());
  EXPECT_FALSE(p->toggleBlur->isOn());
  // The widgets' handlers applied the settings and stored them again.
  EXPECT_NEAR(Mixer(0, "SoundVolume"), -20, 1e-3);
  EXPECT_NEAR(Mixer(0, "MusicVolume"), -80, 1e-3);
  // The master level is -80 because mute was stored as on. The sound level above keeps its own
  // -20, so muting does not overwrite it.
  EXPECT_NEAR(Mixer(0, "MasterVolume"), -80, 1e-3);
  mc->With(0, [&] {
    // The stored 0.05 has been replaced by the raised value. The default of 1 makes a missing key
    // fail this check.
    EXPECT_FLOAT_EQ(SafePrefs::GetFloat("sliderTransparencyCanvas", 1), 0.2f);
  });
  EXPECT_TRUE(mc->client(0).log().Contains("VSync выключен"));

  // Each change is stored.
  mc->With(0, [&] {
    p->sliderMusic->SetValue(1);
    p->toggleMuteSound->SetIsOn(false);
    p->toggleVsync->SetIsOn(true);
    p->carControllerDropDown->SetValue(0);
    // The default passed to each of these reads differs from the expected value, so a key that was
    // not stored cannot pass.
    EXPECT_FLOAT_EQ(SafePrefs::GetFloat("sliderMusic", 0), 1);
    EXPECT_EQ(SafePrefs::GetInt("toggleMuteSound", 1), 0);
    EXPECT_EQ(SafePrefs::GetInt("Vsync", 0), 1);
    EXPECT_EQ(SafePrefs::GetInt("CarController", 1), 0);
  });
  EXPECT_NEAR(Mixer(0, "MusicVolume"), 0, 1e-3);
  EXPECT_NEAR(Mixer(0, "MasterVolume"), 0, 1e-3);
  EXPECT_EQ(mc->client(0).app().vSyncCount, 1);
  EXPECT_TRUE(mc->client(0).log().Contains("VSync включен"));
}

TEST_F(SettingsPanel, ATamperedValueReadsAsTheDefault) {
  Open(1, [this](int i) {
    SafePrefs::SetFloat("sliderSound", 0.1f);
    SafePrefs::SetInt("Lead", 1);
    // A hand edit of the settings file: the value no longer matches its check.
    mc->client(i).prefs().SetInt(SafePrefs::StringHash("sliderSound"), 12345);
    // Here the entry under "~Lead" is changed and not the value itself, so damage to either one of
    // the pair must lead to the default.
    mc->client(i).prefs().SetInt(SafePrefs::StringHash("~Lead"), 1);
  });
  EXPECT_FLOAT_EQ(Panel(0)->sliderSound->value(), 1.0f);
  EXPECT_FALSE(Panel(0)->toggleLead->isOn());
}

TEST_F(SettingsPanel, MuteStaysOnAcrossAReloadOfTheMatchScene) {
  Open(1);
  // Held as a Ref so that the wait below can see the old panel go. Without the !p test, the wait
  // could end at once on the panel that is about to be unloaded.
  engine::Ref<ButtonSettings> p = Panel(0);
  mc->With(0, [&] { p->toggleMuteSound->SetIsOn(true); });
  EXPECT_NEAR(Mixer(0, "MasterVolume"), -80, 1e-3);
  // The mixer outlives the scene; as if the menu had turned it up meanwhile.
  Panel(0)->audioMixerGroup->SetFloat("MasterVolume", 0);
  Enter(0);
  ASSERT_TRUE(mc->RunUntil([&] { return !p && Panel(0) && Panel(0)->started(); }, 300));
  EXPECT_TRUE(Panel(0)->toggleMuteSound->isOn());
  EXPECT_NEAR(Mixer(0, "MasterVolume"), -80, 1e-3);
}

TEST_F(SettingsPanel, TheExitButtonSavesTheAmmunitionAndLeaves) {
  // Phone 0 stays without a cloud holder and phone 1 gets one, so both outcomes of the save are
  // seen in one match.
  Open(2);
  // Without the cloud holder the save does nothing; with one and no account, the save says so.
  mc->With(0, [&] { Panel(0)->SaveAmmo(); });
  mc->Step(2);
  EXPECT_FALSE(mc->client(0).log().Contains("Сохранение данных невозможно"));
  mc->With(1, [&] {
    engine::GameObject* go = mc->scene(1).CreateGameObject("CloudDataManager");
    go->AddComponent<data::CloudDataManager>();
  });
  auto* exit = mc->scene(1).Find("ExitButton")->GetComponent<engine::Button>();
  ASSERT_NE(exit, nullptr);
  mc->With(1, [&] { exit->onClick.Invoke(); });
  mc->Step(3);
  EXPECT_TRUE(mc->client(1).log().Contains("Сохранение данных невозможно"));
  EXPECT_FALSE(mc->net(1).isConnected());
  ASSERT_TRUE(mc->RunUntil([&] { return Characters(0).size() == 1; }, 300)) << "its character leaves the room";
}

TEST_F(SettingsPanel, LaterCharactersTakeTheLabelSize) {
  Open(1);
  // The slider moves while phone 0 is alone, so the characters that join afterwards can only get
  // the size from a stored value, not from the change itself.
  mc->With(0, [&] { mc->scene(0).FindObjectOfType<rooms::PlayerManager>()->sizeLabelSlider->SetValue(3); });
  EXPECT_FLOAT_EQ(Panel(0)->sizeLabels, 3);
  for (int k = 0; k < 2; ++k) {
    int late = mc->AddClient();
    ASSERT_TRUE(mc->Connect(late));
    Enter(late);
    ASSERT_TRUE(mc->JoinRoom(late, "match"));
  }
  ASSERT_TRUE(mc->RunUntil([&] { return Characters(0).size() == 3; }, 300));
  mc->Step(3);
  // Owners 1 and 2 are the two late phones, seen as copies on phone 0.
  for (int owner = 1; owner < 3; ++owner) {
    gameplay::PlayerController* pc = Copy(0, owner);
    ASSERT_TRUE(pc && pc->labelTrans);
    EXPECT_EQ(pc->labelTrans->localScale(), engine::Vec3(3, 3, 0)) << owner;
  }
  EXPECT_TRUE(mc->client(0).log().Contains("Изменил размер иконок"));
}

}  // namespace
}  // namespace playertest
