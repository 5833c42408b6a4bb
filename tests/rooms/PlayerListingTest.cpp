// The in-room player list: rows follow the room, in each player's colour, and a
// row's press moves the map camera over that player's character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/ColorText.h"
#include "platform/engine/Log.h"
#include "rooms/ChatFixture.h"

namespace {

int Count(const engine::Log& log, const std::string& part) {
  int n = 0;
  for (auto& e : log.History()) n += e.message.find(part) != std::string::npos;
  return n;
}

class ListMatch : public playertest::PlayerMatch {
 protected:
  void SetUp() override {
    testsupport::MultiClientOptions o;
    o.content = chattest::ChatContent();
    mc = std::make_unique<testsupport::MultiClient>(0, o);
  }
  // One more phone with that nickname colour, in the room and (unless told) in the scene.
  int Add(const std::string& color, bool enter = true) {
    int i = mc->AddClient();
    if (!color.empty()) mc->net(i).setPlayerProps({{"NicknameColor", net::Value(color)}});
    EXPECT_TRUE(mc->Connect(i));
    EXPECT_TRUE(i == 0 ? mc->CreateRoom(i, "match") : mc->JoinRoom(i, "match"));
    if (enter) {
      EXPECT_TRUE(mc->net(i).loadLevel("ChatScene"));
      EXPECT_TRUE(mc->RunUntil([&] { return Own(i) != nullptr; }, 300));
    }
    mc->Step(2);
    return i;
  }
  rooms::PlayerListing* List(int i) { return mc->scene(i).FindObjectOfType<rooms::PlayerListing>(); }
  std::vector<std::string> Rows(int i) {
    std::vector<std::string> out;
    for (auto& r : List(i)->playerItemList)
      if (r) out.push_back(r->playerNameText->text + " " + data::ColorText::ToRGB(r->playerNameText->color));
    return out;
  }
  rooms::PlayerListItem* Row(int i, const std::string& name) {
    for (auto& r : List(i)->playerItemList)
      if (r && r->playerList.nickname == name) return r.get();
    return nullptr;
  }
  engine::Transform& MapCamera(int i) { return mc->scene(i).Find("MapCamera")->transform(); }
};

TEST_F(ListMatch, RowsFollowTheRoomInEachPlayersColour) {
  Add("FF0000");
  EXPECT_TRUE(Rows(0).empty()) << "the first listing waits half a second";
  mc->RunFor(0.5f);
  EXPECT_EQ(Rows(0), std::vector<std::string>{"P0 FF0000"});
  Add("00FF00");
  Add("");
  int leaver = Add("0000FF");
  EXPECT_EQ(Rows(0).size(), 4u);
  mc->client(0).log().ClearHistory();
  ASSERT_TRUE(mc->net(leaver).leaveRoom());
  ASSERT_TRUE(mc->RunUntil([&] { return Rows(0).size() == 3; }, 120));
  mc->RunFor(0.6f);
  const std::vector<std::string> want = {"P0 FF0000", "P1 00FF00", "P2 E0E0E0"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Rows(i), want) << i;
  EXPECT_EQ(Count(mc->client(0).log(), "Total players in room: 3"), 1);
  EXPECT_EQ(Count(mc->client(0).log(), "Creating listing for player: P1"), 1);
  // The rows replaced by a rebuild are gone from the list's container.
  EXPECT_EQ(mc->scene(0).Find("ListContent")->transform().children().size(), 3u);
}

TEST_F(ListMatch, APressMovesTheMapCameraOverTheCharacterKeepingItsHeight) {
  Add("");
  Add("");
  int outside = Add("", false);  // in the room, its character not started
  mc->RunFor(0.6f);
  ASSERT_EQ(Rows(0).size(), 3u);
  gameplay::PlayerController* p1 = Copy(0, 1);
  p1->transform().SetPosition({12, 0, -7});
  mc->With(0, [&] { Row(0, "P1")->FindPlayer(); });
  engine::Vec3 cam = MapCamera(0).position();
  EXPECT_FLOAT_EQ(cam.x, 12);
  EXPECT_FLOAT_EQ(cam.y, 40);
  EXPECT_FLOAT_EQ(cam.z, -7);
  EXPECT_EQ(Row(0, "P1")->viewIdPlayer, p1->view()->id());
  // Through the row's own button, as a press would.
  p1->transform().SetPosition({-3, 0, 5});
  mc->With(0, [&] { Row(0, "P1")->GetComponent<engine::Button>()->Click(); });
  EXPECT_FLOAT_EQ(MapCamera(0).position().x, -3);
  EXPECT_FLOAT_EQ(MapCamera(0).position().y, 40);

  // No character yet, or a CharacterViewID that is not an int or names no view: nothing moves, logged once.
  struct Case {
    const char* what;
    net::Value id;
    int logs;
  };
  const std::vector<Case> cases = {{"not published", net::Value(), 0},
                                   {"a text", net::Value("1000001"), 1},
                                   {"a float", net::Value(1000001.0f), 1},
                                   {"no such view", net::Value(int32_t(777777)), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.id.isNull()) {
      mc->net(outside).setPlayerProps({{"CharacterViewID", c.id}});
      mc->Step(3);
    }
    mc->client(0).log().ClearHistory();
    engine::Vec3 before = MapCamera(0).position();
    mc->RunFor(0.6f);  // nobody entered: the same rows
    rooms::PlayerListItem* row = Row(0, "P2");
    ASSERT_NE(row, nullptr);
    mc->With(0, [&] {
      row->FindPlayer();
      row->FindPlayer();
    });
    EXPECT_EQ(MapCamera(0).position(), before);
    EXPECT_EQ(Count(mc->client(0).log(), "CharacterViewID"), c.logs);
  }
}

}  // namespace
