// The in-room chat on the character's view: bubbles, log lines, the owner-only
// rules and what a late joiner gets from the room.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/ColorText.h"
#include "platform/engine/Log.h"
#include "platform/engine/ScriptedInput.h"
#include "platform/engine/TextUnits.h"
#include "platform/net/Protocol.h"
#include "rooms/ChatFixture.h"

namespace {

using chattest::LogLines;
using chattest::LogTexts;

bool Logged(const engine::Log& log, const std::string& part, engine::LogLevel level = engine::LogLevel::Error) {
  for (auto& e : log.History())
    if (e.level == level && e.message.find(part) != std::string::npos) return true;
  return false;
}

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

class ChatMatch : public playertest::PlayerMatch {
 protected:
  // Phone i's nickname colour is colors[i] (none when empty or missing).
  void Open(int clients, const std::vector<std::string>& colors = {}) {
    testsupport::MultiClientOptions o;
    o.content = chattest::ChatContent();
    mc = std::make_unique<testsupport::MultiClient>(clients, o);
    for (int i = 0; i < clients; ++i) SetColor(i, size_t(i) < colors.size() ? colors[size_t(i)] : "");
    ASSERT_TRUE(mc->StartRoom("match"));
    for (int i = 0; i < clients; ++i) ASSERT_TRUE(mc->net(i).loadLevel("ChatScene"));
    ASSERT_TRUE(mc->RunUntil([&] { return AllSeeAll(); }, 300));
    mc->Step(2);
  }
  void SetColor(int i, const std::string& c) {
    if (c.empty()) return;
    mc->client(i).prefs().SetString("NicknameColor", c);
    mc->net(i).setPlayerProps({{"NicknameColor", net::Value(c)}});
  }
  // A late joiner, in the room with its scene started; its index.
  int Join() {
    int c = mc->AddClient();
    EXPECT_TRUE(mc->Connect(c));
    Enter(c);
    EXPECT_TRUE(mc->RunUntil([&] { return int(Characters(c).size()) == c + 1 && Copy(c, 0); }, 300));
    mc->Step(2);
    return c;
  }
  rooms::ChatManager* Chat(int i, int owner) {
    auto* pc = Copy(i, owner);
    return pc ? pc->GetComponent<rooms::ChatManager>() : nullptr;
  }
  engine::InputField* Field(int i) {
    engine::GameObject* go = mc->scene(i).Find("ChatField");
    return go ? go->GetComponent<engine::InputField>() : nullptr;
  }
  void Type(int i, const std::string& text) {
    mc->With(i, [&] {
      Field(i)->SetText(text);
      Field(i)->EndEdit();
    });
  }
  std::string Bubble(int i, int owner) {
    auto* chat = Chat(i, owner);
    return chat && chat->messageDisplay ? chat->messageDisplay->text : "<none>";
  }
  double Now(int i) { return mc->net(i).serverTime(); }
  // Joins the room with the scene on its way, so what the room holds waits for the scene.
  void Enter(int c) {
    EXPECT_TRUE(mc->net(c).joinRoom("match"));
    EXPECT_TRUE(mc->net(c).loadLevel("ChatScene"));
  }
  void WaitBubbleGone(int owner) {
    ASSERT_TRUE(mc->RunUntil([&] { return !Chat(owner, owner)->isMessageDisplayed; }, 60 * 30));
  }
};

TEST_F(ChatMatch, EveryPhoneShowsTheBubbleForItsTimeAndALineInTheSendersColour) {
  Open(3, {"FF0000"});
  double sent = Now(0);
  Type(0, "hello chat");  // 10 units: 4 s
  EXPECT_EQ(Field(0)->text(), "") << "a sent message empties the field";
  mc->Step(2);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Bubble(i, 0), "hello chat");
    EXPECT_TRUE(Chat(i, 0)->isMessageDisplayed);
    auto lines = LogLines(mc->scene(i));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "P0: hello chat");
    EXPECT_EQ(data::ColorText::ToRGB(lines[0].color), "FF0000");
  }
  // Typed a second later, while the bubble shows: not sent, and it stays in the field.
  mc->RunFor(1.0f);
  Type(0, "again");
  EXPECT_EQ(Field(0)->text(), "again");
  mc->Step(2);
  EXPECT_EQ(LogTexts(mc->scene(1)).size(), 1u);
  EXPECT_EQ(Bubble(1, 0), "hello chat");
  // Every copy clears it 4 s after it was sent, on the shared clock.
  std::vector<double> cleared(3, -1);
  ASSERT_TRUE(mc->RunUntil(
      [&] {
        for (int i = 0; i < 3; ++i)
          if (cleared[size_t(i)] < 0 && !Chat(i, 0)->isMessageDisplayed) cleared[size_t(i)] = Now(i) - sent;
        return cleared[0] >= 0 && cleared[1] >= 0 && cleared[2] >= 0;
      },
      600));
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(cleared[size_t(i)], 4.0, 0.05) << i;
    EXPECT_EQ(Bubble(i, 0), "");
  }
  // Without a colour of its own the line keeps the template's.
  Type(1, "hi");
  mc->Step(2);
  auto lines = LogLines(mc->scene(2));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text, "P1: hi");
  EXPECT_EQ(data::ColorText::ToRGB(lines[1].color), "DDDDDD");
}

TEST_F(ChatMatch, ReturnAndTheEndOfEditingInOneFrameSendOnce) {
  Open(2);
  engine::ScriptedInput::For(mc->client(0)).LoadString(
      "0 text ChatField once\n" + std::to_string(mc->scene(0).timeAsDouble() + 0.1) +
      " key tap return\n" + std::to_string(mc->scene(0).timeAsDouble() + 0.1) + " submit ChatField\n");
  mc->RunFor(0.5f);
  EXPECT_EQ(LogTexts(mc->scene(1)), std::vector<std::string>{"P0: once"});
  EXPECT_EQ(LogTexts(mc->scene(0)), std::vector<std::string>{"P0: once"});
  // Return alone sends what the field holds.
  WaitBubbleGone(0);
  mc->With(0, [&] { Field(0)->SetText("by return"); });
  mc->client(0).input().SetKey("return", true);
  mc->Step(2);
  mc->client(0).input().SetKey("return", false);
  EXPECT_EQ(LogTexts(mc->scene(1)), (std::vector<std::string>{"P0: once", "P0: by return"}));
}

TEST_F(ChatMatch, LengthsCountSixteenBitUnits) {
  Open(2);
  struct Case {
    const char* what;
    std::string text;
    bool sent;
  };
  const std::string astral = "\xF0\x9F\x98\x80";  // outside the basic plane: two units
  const std::vector<Case> cases = {
      {"100 units", Repeat("a", 100), true},
      {"101 units", Repeat("a", 101), false},
      {"100 units of two-byte letters", Repeat("\xD0\xB6", 100), true},
      {"50 characters outside the basic plane", Repeat(astral, 50), true},
      {"51 characters outside the basic plane", Repeat(astral, 51), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WaitBubbleGone(0);
    size_t before = LogTexts(mc->scene(1)).size();
    Type(0, c.text);
    mc->Step(2);
    EXPECT_EQ(LogTexts(mc->scene(1)).size(), before + (c.sent ? 1 : 0));
    EXPECT_EQ(Field(0)->text(), c.sent ? "" : c.text);
    if (c.sent) {
      EXPECT_EQ(Bubble(1, 0), c.text);
      EXPECT_FLOAT_EQ(rooms::ChatManager::DisplaySeconds(c.text), 2.0f + 0.2f * float(engine::TextUnits(c.text)));
    }
  }
  EXPECT_FLOAT_EQ(rooms::ChatManager::DisplaySeconds(Repeat("a", 100)), 22.0f);
}

TEST_F(ChatMatch, ForgedAndOversizedCallsAreDropped) {
  Open(3);
  net::NetView* aOnB = Copy(1, 0)->view();
  net::NetView* aOnA = Copy(0, 0)->view();
  mc->client(0).log().ClearHistory();
  mc->client(2).log().ClearHistory();
  // B speaks on A's view.
  mc->With(1, [&] {
    aOnB->rpc("CreateChatItem", net::Target::AllBuffered, {net::Value("I am A"), net::Value("P0"), net::Value("")});
    aOnB->rpc("DisplayMessage", net::Target::AllBuffered, {net::Value("I am A")});
  });
  // A signs its line with B's name, and a modified A sends past the limit.
  mc->With(0, [&] {
    aOnA->rpc("CreateChatItem", net::Target::AllBuffered, {net::Value("hi"), net::Value("P1"), net::Value("")});
    aOnA->rpc("CreateChatItem", net::Target::Others, {net::Value(Repeat("x", 101)), net::Value("P0"), net::Value("")});
    aOnA->rpc("DisplayMessage", net::Target::Others, {net::Value(Repeat("x", 101))});
  });
  mc->Step(3);
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(LogTexts(mc->scene(i)), std::vector<std::string>{"P0: hi"});
    EXPECT_EQ(Bubble(i, 0), "");
  }
  EXPECT_TRUE(Logged(mc->client(2).log(), "CreateChatItem"));
  EXPECT_TRUE(Logged(mc->client(2).log(), "101 text units"));
  EXPECT_TRUE(Logged(mc->client(2).log(), "signed a chat line as 'P1'", engine::LogLevel::Warning));
  // A late joiner drops the forged buffered calls just the same.
  int d = Join();
  EXPECT_EQ(LogTexts(mc->scene(d)), std::vector<std::string>{"P0: hi"});
}

TEST_F(ChatMatch, BadArgumentsAreDroppedAndNothingElseIsLost) {
  Open(2);
  Type(0, "first");
  mc->Step(2);
  net::NetView* aOnA = Copy(0, 0)->view();
  mc->client(1).log().ClearHistory();
  mc->With(0, [&] {
    aOnA->rpc("CreateChatItem", net::Target::Others, {net::Value(7), net::Value("P0"), net::Value("")});
    aOnA->rpc("CreateChatItem", net::Target::Others, {net::Value("short")});
    aOnA->rpc("DisplayMessage", net::Target::Others, {net::Value(1.5f)});
    aOnA->rpc("DisplayMessage", net::Target::Others, {});
  });
  // A text that is not UTF-8 never leaves the phone.
  EXPECT_FALSE(mc->With(0, [&] {
    return aOnA->rpc("DisplayMessage", net::Target::Others, {net::Value(std::string("bad \xC3\x28 text"))});
  }));
  // A line for a character nobody has, as if the room had sent it.
  net::Bytes forged = net::proto::Encode(net::proto::RpcCall{
      mc->net(0).localActor(), Now(1), 999999, "CreateChatItem", {net::Value("ghost"), net::Value("P0"), net::Value("")}});
  mc->net(1).Receive(forged);
  // A good call after them still shows.
  mc->With(0, [&] { aOnA->rpc("DisplayMessage", net::Target::Others, {net::Value("fine")}); });
  mc->Step(3);
  EXPECT_EQ(LogTexts(mc->scene(1)), std::vector<std::string>{"P0: first"});
  EXPECT_EQ(Bubble(1, 0), "fine");
  int errors = 0;
  for (auto& e : mc->client(1).log().History()) errors += e.level >= engine::LogLevel::Error;
  EXPECT_GE(errors, 5);
  EXPECT_TRUE(Logged(mc->client(1).log(), "999999"));
}

TEST_F(ChatMatch, ALaterBubbleIsNotClearedByAnEarlierTimer) {
  Open(2);
  rooms::ChatManager* bOnA = Chat(0, 1);
  mc->With(1, [&] { Type(1, Repeat("a", 40)); });  // 10 s
  mc->Step(2);
  // The owner's bubble rule holds a second message back; a second message while a
  // bubble shows reaches a copy only from the room's replay, so call the handler as it would.
  net::MessageInfo info{mc->net(1).localActor(), Now(0), Copy(0, 1)->view()};
  mc->RunFor(1.0f);
  info.sentTime = Now(0);
  mc->With(0, [&] { bOnA->DisplayMessage("short", info); });  // 3 s
  EXPECT_EQ(Bubble(0, 1), "short");
  mc->RunFor(2.5f);
  EXPECT_EQ(Bubble(0, 1), "short");
  mc->RunFor(1.0f);
  EXPECT_EQ(Bubble(0, 1), "");
  EXPECT_FALSE(bOnA->isMessageDisplayed);
  mc->RunFor(8.0f);  // the first timer's end changes nothing
  EXPECT_EQ(Bubble(0, 1), "");
}

// A character that goes into the pool with its bubble up comes back without it, on
// every phone, and its owner can speak again from the match screen's field.
TEST_F(ChatMatch, APooledCharacterComesBackWithoutItsBubbleAndCanSpeak) {
  Open(2);
  Type(0, "before the pool");
  mc->Step(2);
  ASSERT_EQ(Bubble(1, 0), "before the pool");
  rooms::ChatManager* onOwner = Chat(0, 0);
  rooms::ChatManager* onOther = Chat(1, 0);
  for (int i = 0; i < 2; ++i) {
    rooms::ChatManager* chat = i == 0 ? onOwner : onOther;
    mc->With(i, [&] {
      mc->scene(i).Recycle(&chat->gameObject());  // as the pool takes it back
      chat->gameObject().SetActive(true);          // and hands it out again
    });
  }
  mc->Step(2);
  for (rooms::ChatManager* chat : {onOwner, onOther}) {
    EXPECT_FALSE(chat->isMessageDisplayed);
    ASSERT_TRUE(chat->messageDisplay);
    EXPECT_EQ(chat->messageDisplay->text, "");
  }
  Type(0, "after the pool");
  mc->Step(2);
  EXPECT_TRUE(onOwner->isMessageDisplayed);
  EXPECT_EQ(onOwner->messageDisplay->text, "after the pool");
  EXPECT_EQ(LogTexts(mc->scene(0)).back(), "P0: after the pool");
}

// A late joiner after 300 messages: the room kept the last 50 lines of the
// player in order, and none of its appearance or loadout calls went for them.
TEST_F(ChatMatch, ALateJoinerGetsTheLastFiftyLinesAndTheCharactersOwnCalls) {
  Open(2, {"00AAFF"});
  rooms::ChatManager* a = Chat(0, 0);
  mc->With(0, [&] {
    for (int i = 0; i < 300; ++i) {
      a->isMessageDisplayed = false;  // as if each bubble had had its time
      a->Submit("m" + std::to_string(i));
    }
  });
  mc->Step(2);
  ASSERT_EQ(LogTexts(mc->scene(1)).size(), rooms::ChatManager::kLogLines);
  EXPECT_EQ(LogTexts(mc->scene(1)).back(), "P0: m299");

  std::vector<std::string> calls;  // the joiner's calls on A's character, as its handlers took them
  int c = mc->AddClient();
  int aView = Copy(0, 0)->view()->id();
  mc->net(c).setCallTap([&](int viewId, const std::string& method, int) {
    if (viewId == aView) calls.push_back(method);
  });
  ASSERT_TRUE(mc->Connect(c));
  Enter(c);
  ASSERT_TRUE(mc->RunUntil([&] { return Copy(c, 0) && Copy(c, 1); }, 300));
  mc->Step(2);
  std::vector<std::string> want;
  for (int i = 250; i < 300; ++i) want.push_back("P0: m" + std::to_string(i));
  auto lines = LogLines(mc->scene(c));
  ASSERT_EQ(LogTexts(mc->scene(c)), want);
  EXPECT_EQ(data::ColorText::ToRGB(lines[0].color), "00AAFF");
  for (const char* m : {"WeaponInit_RPC", "InitColorChar_RPC", "InitNickName_RPC", "InitHead_Rpc"})
    EXPECT_EQ(std::count(calls.begin(), calls.end(), m), 1) << m;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DisplayMessage"), 50);
  EXPECT_EQ(Copy(c, 0)->nicknameText->text, "P0");
  // Sent a moment ago: the last bubble still shows, for the rest of its time.
  EXPECT_EQ(Bubble(c, 0), "m299");
  mc->RunFor(5.0f);
  EXPECT_EQ(Bubble(c, 0), "");
  // One who comes after the bubbles had their time sees none of them.
  int late = Join();
  EXPECT_EQ(LogTexts(mc->scene(late)).size(), 50u);
  EXPECT_EQ(Bubble(late, 0), "");
  EXPECT_FALSE(Chat(late, 0)->isMessageDisplayed);
}

}  // namespace
