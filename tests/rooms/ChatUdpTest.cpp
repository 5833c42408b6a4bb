// The chat's late-joiner replay against a roomserver process, as players meet it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/net/NetView.h"
#include "rooms/ChatFixture.h"
#include "support/RoomServerProcess.h"
#include "support/UdpPhones.h"

namespace {

struct UdpPhones : testsupport::UdpPhones {
  explicit UdpPhones(int port) : testsupport::UdpPhones(chattest::ChatContent(), port) {}
  // Phone i in the room and its scene, its own character started; false when that did not happen in time.
  bool Enter(int i, bool create) {
    if (!EnterRoom(i, create, "chat", "ChatScene")) return false;
    return Until([&] { return Character(i, i) != nullptr; });
  }
  // Phone i's copy of phone `owner`'s character.
  gameplay::PlayerController* Character(int i, int owner) {
    for (auto* pc : scene(i).FindObjectsOfType<gameplay::PlayerController>())
      if (pc->view() && pc->view()->owner() == net(owner).localActor() && pc->started()) return pc;
    return nullptr;
  }
};

TEST(ChatUdp, ALateJoinerGetsTheLastFiftyLinesAndTheCharactersOwnCalls) {
  testsupport::RoomServerProcess server;
  int port = server.Start(ROOMSERVER_PATH);
  ASSERT_GT(port, 0);
  UdpPhones u(port);
  int a = u.Add();
  ASSERT_TRUE(u.Enter(a, true));
  auto* chat = u.Character(a, a)->GetComponent<rooms::ChatManager>();
  {
    engine::CurrentClientScope scope(u.runtime.client(size_t(a)));
    for (int i = 0; i < 300; ++i) {
      chat->isMessageDisplayed = false;  // as if each bubble had had its time
      chat->Submit("m" + std::to_string(i));
    }
  }
  int aView = u.Character(a, a)->view()->id();
  std::vector<std::string> calls;
  int c = u.Add();
  u.net(c).setCallTap([&](int viewId, const std::string& method, int) {
    if (viewId == aView) calls.push_back(method);
  });
  ASSERT_TRUE(u.Enter(c, false));
  std::vector<std::string> want;
  for (int i = 250; i < 300; ++i) want.push_back("U0: m" + std::to_string(i));
  ASSERT_TRUE(u.Until([&] { return chattest::LogTexts(u.scene(c)).size() >= 50 && u.Character(c, a); }));
  EXPECT_EQ(chattest::LogTexts(u.scene(c)), want);
  for (const char* m : {"WeaponInit_RPC", "InitColorChar_RPC", "InitNickName_RPC", "InitHead_Rpc"})
    EXPECT_EQ(std::count(calls.begin(), calls.end(), m), 1) << m;
  EXPECT_EQ(u.Character(c, a)->nicknameText->text, "U0");
  // Within its time the last bubble shows, for what is left of it.
  auto* seen = u.Character(c, a)->GetComponent<rooms::ChatManager>();
  EXPECT_TRUE(seen->isMessageDisplayed);
  EXPECT_EQ(seen->messageDisplay->text, "m299");
}

}  // namespace
