#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "gameplay/CityMatchFixture.h"
#include "live/TikTokLiveGameManager.h"
#include "live/TikTokLiveParticleGift.h"
#include "live/ZombieNPC.h"
#include "platform/services/ClientServices.h"
#include "platform/services/FileLiveFeed.h"

namespace {

const char* kFeed = R"({"type": "stream", "host": "streamer", "room": "7001"}
{"t": 0.5, "type": "like", "user": "anna", "count": 15, "avatar": "anna.png"}
{"t": 1.0, "type": "gift", "user": "anna", "nickname": "Anna", "avatar": "anna.png", "streak": "a", "amount": 1, "cost": 5, "picture": "rose.png"}
{"t": 1.5, "type": "comment", "user": "anna", "nickname": "Anna", "text": "braaains"}
{"t": 1.6, "type": "comment", "user": "x", "nickname": "MatchHUD", "text": "not a zombie"}
{"t": 2.0, "type": "join", "user": "bob"}
)";

// The shipped match, phone 0 a streamer with a feed from a file.
class LivePanel : public citytest::CityMatch {
 protected:
  void StartLive(int clients = 2) {
    testsupport::MultiClientOptions o;
    o.content = testsupport::RepoContent();
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    folder = testing::TempDir() + "live_panel_feed";
    std::filesystem::create_directories(folder);
    for (const char* name : {"anna.png", "rose.png"}) {
      engine::Texture2D tex(8, 8, engine::Color32{200, 40, 40, 255});
      std::vector<uint8_t> png = tex.EncodeToPNG();
      std::ofstream(folder + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                   std::streamsize(png.size()));
    }
    auto f = std::make_shared<services::FileLiveFeed>(mc->client(0), kFeed, folder, "feed");
    feed = f.get();
    services::Provide<services::LiveStream>(mc->client(0), f);
    ASSERT_TRUE(mc->StartRoom("city"));
    for (int i = 0; i < clients; ++i) ASSERT_TRUE(mc->net(i).loadLevel("DefaultScene"));
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 600));
    mc->Step(5);
    panel = mc->scene(0).FindObjectOfType<live::TikTokLiveGameManager>();
    ASSERT_NE(panel, nullptr);
  }
  void Press() {
    mc->With(0, [&] { panel->btnConnect->Click(); });
  }
  std::vector<std::string> Rows(engine::ScrollRect* s) {
    std::vector<std::string> out;
    for (engine::Transform* ch : s->content->transform().children())
      if (auto* t = ch->gameObject().GetComponentInChildren<engine::Text>(true)) out.push_back(t->text);
    return out;
  }
  void TearDown() override {
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  std::string folder;
  services::FileLiveFeed* feed = nullptr;
  live::TikTokLiveGameManager* panel = nullptr;
};

TEST_F(LivePanel, ConnectingByRoomWithBothFieldsFilledShowsTheRoomUntilTheHostIsKnown) {
  StartLive();
  EXPECT_EQ(panel->txtStatusTitle->text, "Connect to:");
  EXPECT_EQ(panel->buttonText(), "Connect");
  EXPECT_FALSE(panel->txtStatusHostId->gameObject().activeSelf());
  panel->ifHostId->SetText("somebody");
  panel->ifRoomId->SetText("7001");
  Press();
  EXPECT_EQ(panel->txtStatusTitle->text, "Connecting to:");
  EXPECT_EQ(panel->txtStatusHostId->text, "7001");
  EXPECT_EQ(panel->buttonText(), "Cancel");
  EXPECT_FALSE(panel->ifHostId->gameObject().activeSelf());
  mc->RunFor(1);
  EXPECT_EQ(panel->txtStatusTitle->text, "Connected to:");
  EXPECT_EQ(panel->txtStatusHostId->text, "streamer");
  EXPECT_EQ(panel->buttonText(), "Disconnect");
  Press();
  mc->Step(2);
  EXPECT_EQ(panel->buttonText(), "Connect");
  EXPECT_TRUE(panel->ifRoomId->gameObject().activeSelf());
}

TEST_F(LivePanel, PressingWhileConnectingCancelsAndAWrongHostIsLogged) {
  StartLive();
  panel->ifHostId->SetText("streamer");
  Press();
  mc->RunFor(0.2f);
  Press();
  mc->RunFor(2);
  EXPECT_FALSE(feed->connected());
  EXPECT_EQ(panel->buttonText(), "Connect");
  panel->ifHostId->SetText("nobody");
  Press();
  mc->RunFor(2);
  EXPECT_TRUE(mc->client(0).log().Contains("host 'nobody' is not live"));
  EXPECT_EQ(panel->txtStatusTitle->text, "Connect to:");
}

TEST_F(LivePanel, LikesAndJoinsScrollGiftsMakeZombiesAndACommentShowsAboveTheViewersZombie) {
  StartLive();
  panel->ifHostId->SetText("streamer");
  Press();
  mc->RunFor(0.6f);  // connected
  mc->RunFor(0.6f);  // the like
  EXPECT_EQ(Rows(panel->scrLike.get()), std::vector<std::string>{"anna 15x Liked the stream"});
  // The row shows the viewer's avatar once it has come.
  engine::Image* avatar = panel->scrLike->content->transform().GetChild(0)->gameObject().GetComponent<engine::Image>();
  ASSERT_NE(avatar, nullptr);
  ASSERT_TRUE(avatar->sprite);
  EXPECT_EQ(avatar->sprite->texture->name, "anna.png");
  mc->RunFor(1.4f);  // the gift, the comments and the join
  EXPECT_EQ(Rows(panel->scrJoin.get()), std::vector<std::string>{"bob Joined the stream"});
  live::ZombieNPC* zombie = nullptr;
  for (auto* z : mc->scene(0).FindObjectsOfType<live::ZombieNPC>())
    if (z->name() == "Anna") zombie = z;
  ASSERT_NE(zombie, nullptr);
  EXPECT_EQ(zombie->commentText->text, "braaains");
  EXPECT_EQ(zombie->spriteHeadAva->sprite->texture->name, "anna.png");
  EXPECT_FLOAT_EQ(zombie->spriteHeadAva->color.a, 1);
  EXPECT_FLOAT_EQ(zombie->health, 150);
  EXPECT_EQ(zombie->target.get(), &Own(0)->transform().Find("Gifts")->gameObject());
  // Phone 1 sees the zombie, without the viewer's name.
  mc->Step(2);
  EXPECT_EQ(mc->scene(1).FindObjectsOfType<live::ZombieNPC>().size(), 1u);
  // The like's row (at 1.0 s) has lived its 3 s.
  mc->RunFor(1.6f);
  EXPECT_TRUE(Rows(panel->scrLike.get()).empty());
}

}  // namespace
