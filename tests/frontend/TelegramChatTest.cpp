/*
 * Drives the menu chat end to end: a line typed on one phone goes out as an HTTP POST, and the
 * relay hands it to every open WebSocket, where the chat appends it to its text. Most tests run
 * the real relay as a separate process; it opens the same database file as the test's backend,
 * which lets it check the tokens issued there. StartRelay comes before AddChat, because it sets
 * the static addresses, chat id and certificate the chats use. Nothing moves unless the phones are
 * stepped, so waiting is done through Until.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/CloudDataManager.h"
#include "frontend/TelegramChat.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Ui.h"
#include "platform/web/WebRequest.h"
#include "platform/backend/BackendFixture.h"
#include "support/LoopbackServer.h"
#include "support/RoomServerProcess.h"
#include "support/StepUntil.h"

namespace {

using frontend::TelegramChat;

// One of the refused posts depends on this value: 18446744073709551574 would turn into -42 if it
// were forced into a signed 64-bit number.
constexpr int64_t kChatId = -42;

// A menu with the chat, signed in (or not) on the test's store.
struct ChatPhone {
  // These are plain pointers to objects the client owns, so copying a ChatPhone copies no phone.
  // cloud stays null for a guest.
  engine::Client* phone = nullptr;
  TelegramChat* chat = nullptr;
  engine::Text* text = nullptr;
  engine::InputField* input = nullptr;
  engine::GameObject* slider = nullptr;
  data::CloudDataManager* cloud = nullptr;
  const std::string& shown() const { return text->text; }
};

class RelayChatTest : public backendtest::BackendTest {
 protected:
  backend::Config MakeConfig() override {
    auto c = backend::Config::ForTests();
    c.databasePath = (dir.path() / "backend.sqlite").string();
    return c;  // the wall clock: the relay process checks tokens by it
  }

  void StartRelay(bool tls, std::vector<std::string> extra = {}) {
    // The fixture's own options go after the caller's. Sharing the database path with MakeConfig
    // is what ties the relay to the accounts made here.
    extra.insert(extra.end(), {"--db", (dir.path() / "backend.sqlite").string(), "--chat-id", std::to_string(kChatId)});
    // The field is static and keeps its value between tests, so a plain run must not inherit a
    // certificate from a TLS one.
    TelegramChat::TrustedCaPem.clear();
    if (tls) {
      std::string cert, key;
      webtest::MakeTestCertificate({"IP:127.0.0.1", "DNS:localhost"}, cert, key);
      std::ofstream(dir.path() / "relay.crt") << cert;
      std::ofstream(dir.path() / "relay.key") << key;
      extra.insert(extra.end(), {"--cert", (dir.path() / "relay.crt").string(), "--key", (dir.path() / "relay.key").string()});
      // The chats trust exactly the certificate the relay presents.
      TelegramChat::TrustedCaPem = cert;
    }
    int port = relay.Start(CITYGAME_BIN, extra, {"relay"});
    ASSERT_GT(port, 0) << "the relay did not start";
    base = "127.0.0.1:" + std::to_string(port);
    TelegramChat::ServerUrl = std::string(tls ? "wss://" : "ws://") + base + "/ws-chat";
    TelegramChat::ApiUrl = std::string(tls ? "https://" : "http://") + base + "/send-message";
    TelegramChat::ChatID = kChatId;
  }

  // A phone whose menu has the chat; `name` signs it in as that verified player.
  ChatPhone AddChat(const std::string& name = "", bool verified = true) {
    ChatPhone c;
    // The fixture keeps the phone in its own list, which is how All() comes to step it.
    c.phone = &AddPhone();
    if (!name.empty()) {
      backend::User u = verified ? RegisterVerified(*c.phone, name + "@example.com", name)
                                 : Register(*c.phone, name + "@example.com");
      c.phone->prefs().SetString("NickName", name);
      engine::CurrentClientScope s(*c.phone);
      c.cloud = &c.phone->scene().CreateGameObject("Cloud")->AddComponent<data::CloudDataManager>();
      // Set by hand in place of a sign-in through the menu; the chat finds its account here.
      c.cloud->user = u;
    }
    // Several phones share the process, so this one must be current while its objects are made.
    engine::CurrentClientScope s(*c.phone);
    auto& scene = c.phone->scene();
    c.text = &scene.CreateGameObject("ChatText")->AddComponent<engine::Text>();
    c.input = &scene.CreateGameObject("Input")->AddComponent<engine::InputField>();
    c.slider = scene.CreateGameObject("Loading");
    c.chat = &scene.CreateGameObject("Chat")->AddComponent<TelegramChat>();
    c.chat->chatText = c.text;
    c.chat->messageInput = c.input;
    c.chat->loadingSlider = c.slider;
    return c;
  }

  std::vector<engine::Client*> All() {
    // Built afresh on each call, so phones added since the last wait are stepped too. Every phone
    // has to move, as sender and receivers each need frames of their own.
    std::vector<engine::Client*> all;
    for (auto& p : phones) all.push_back(p.get());
    return all;
  }
  bool Until(std::function<bool()> f) { return testsupport::StepUntil(All(), std::move(f)); }
  // The socket opens on the web thread a frame or more before the chat hears of it
  // and starts receiving; open means both.
  bool Open(const std::vector<ChatPhone*>& chats) {
    // A chat that has not yet made its socket counts as not open, so the null test must come
    // before the state is read.
    return Until([&] {
      for (auto* c : chats)
        if (!c->chat->webSocket || c->chat->webSocket->state() != web::WebSocket::State::Open ||
            !c->phone->log().Contains("✅ Подключено к WebSocket"))
          return false;
      return true;
    });
  }
  void Type(ChatPhone& c, const std::string& text) {
    engine::CurrentClientScope s(*c.phone);
    c.input->SetText(text);
    // Calls the button's handler directly, without a step, so a test can look at the input field
    // and loading sign before any reply arrives.
    c.chat->OnSendButtonClicked();
  }
  std::string IdToken(ChatPhone& c) {
    auto t = S(*c.phone).auth().idToken();
    EXPECT_TRUE(Await(t));
    // A failed token becomes an empty string, which Post would send as no token at all; the caller
    // therefore checks for it.
    return t.failed() ? "" : t.result();
  }
  // A POST as any program could make it; the response code.
  long Post(const std::string& body, const std::string& token) {
    // Goes around the chat component and its checks, so the relay's own rules are what decide the
    // status code.
    auto req = web::WebRequest::Post(TelegramChat::ApiUrl, body, "application/json");
    // An empty token leaves the header out entirely, which is a different case from sending a bad
    // one.
    if (!token.empty()) req->SetRequestHeader("Authorization", "Bearer " + token);
    req->extraCaPem = TelegramChat::TrustedCaPem;
    req->timeout = 10;
    req->SendWebRequest();
    testsupport::StepUntil(All(), [&] { return req->isDone(); });
    return req->responseCode();
  }

  testsupport::RoomServerProcess relay;
  std::string base;
};

TEST_F(RelayChatTest, AVerifiedPlayersLineReachesBothChats) {
  StartRelay(false);
  ChatPhone bob = AddChat("Bob");
  ChatPhone ann = AddChat("Ann");
  ASSERT_TRUE(Open({&bob, &ann}));
  EXPECT_TRUE(bob.phone->log().Contains("✅ Подключено к WebSocket"));
  // A stale nickname on the phone does not matter: the line goes under the account's name.
  bob.phone->prefs().SetString("NickName", "Старый ник");
  Type(bob, "hi");
  // No frame has passed since the send: the field is cleared and the loading sign shown at once.
  EXPECT_EQ(bob.input->text(), "");
  EXPECT_TRUE(bob.slider->activeSelf());
  // Exact equality also rules out a second copy on the sender's side: Bob sees his line once.
  ASSERT_TRUE(Until([&] { return bob.shown() == "Bob: hi\n" && ann.shown() == "Bob: hi\n"; }))
      << bob.shown() << "|" << ann.shown();
  ASSERT_TRUE(Until([&] { return !bob.slider->activeSelf(); }));
}

TEST_F(RelayChatTest, GuestsAndUnverifiedPlayersGetTheRedLineAndSendNothing) {
  StartRelay(false);
  ChatPhone guest = AddChat();
  ChatPhone eve = AddChat("Eve", false);
  ChatPhone bob = AddChat("Bob");
  ASSERT_TRUE(Open({&guest, &eve, &bob}));
  Type(guest, "hello");
  Type(eve, "hello");
  EXPECT_EQ(guest.shown(), "<color=#FF0000>Для отправки сообщений войдите в аккаунт!</color>\n");
  EXPECT_EQ(eve.shown(), "<color=#FF0000>Подтвердите вашу почту, чтобы отправлять сообщения!</color>\n");
  // A refused line stays in the field, so the player does not have to type it again.
  EXPECT_EQ(eve.input->text(), "hello");
  // The relay hands lines on in order: once Bob's arrives, nothing earlier was sent.
  Type(bob, "after");
  // The text must match in full, so a line from the guest or from Eve ahead of Bob's would fail
  // the test.
  ASSERT_TRUE(Until([&] { return bob.shown() == "Bob: after\n"; })) << bob.shown();
}

TEST_F(RelayChatTest, PostsWithoutProofUnderAnotherNameOrToAnotherChatReachNobody) {
  StartRelay(false, {"--rate", "1/3"});
  ChatPhone bob = AddChat("Bob");
  ChatPhone eve = AddChat("Eve", false);
  ASSERT_TRUE(Open({&bob}));
  const std::string bobToken = IdToken(bob), eveToken = IdToken(eve);
  ASSERT_FALSE(bobToken.empty());
  auto body = [](int64_t chat, const std::string& text) { return TelegramChat::Body(chat, text); };
  struct Case {
    const char* name;
    std::string body, token;
    long status;
  };
  // The codes sort the refusals: 401 when the token proves nobody, 403 when the sender is known
  // but may not post this, 400 when the body cannot be used, 413 when it is too long. "Bobby"
  // starts with Bob's name but lacks the ": " after it, so comparing the bare name would wrongly
  // let it through.
  const std::vector<Case> cases = {
      {"no token", body(kChatId, "Bob: hi"), "", 401},
      {"forged token", body(kChatId, "Bob: hi"), bobToken + "x", 401},
      {"unverified account", body(kChatId, "Eve: hi"), eveToken, 403},
      {"another name", body(kChatId, "Ann: hi"), bobToken, 403},
      {"name without the separator", body(kChatId, "Bobby"), bobToken, 403},
      {"another chat id", body(kChatId + 1, "Bob: hi"), bobToken, 403},
      // 2^64 - 42: as a signed number it would wrap onto -42.
      {"a chat id past 64 signed bits", R"({"chat_id":18446744073709551574,"text":"Bob: hi"})", bobToken, 403},
      {"a fractional chat id", R"({"chat_id":-42.5,"text":"Bob: hi"})", bobToken, 400},
      {"not JSON", "chat_id=-42&text=Bob: hi", bobToken, 400},
      {"text of another type", R"({"chat_id":-42,"text":5})", bobToken, 400},
      {"too long", body(kChatId, "Bob: " + std::string(5000, 'a')), bobToken, 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Post(c.body, c.token), c.status);
  }
  // Three at once pass the rate cap; the fourth does not.
  for (const char* t : {"Bob: 1", "Bob: 2", "Bob: 3"}) EXPECT_EQ(Post(body(kChatId, t), bobToken), 200);
  // Eight of the refused posts above carried Bob's token, yet three more still passed. So refusals
  // do not count towards the cap.
  EXPECT_EQ(Post(body(kChatId, "Bob: 4"), bobToken), 429);
  // The full match shows that neither the refused lines nor the fourth one was handed on.
  ASSERT_TRUE(Until([&] { return bob.shown() == "Bob: 1\nBob: 2\nBob: 3\n"; })) << bob.shown();
}

TEST_F(RelayChatTest, ALongLineWithACharacterAcrossByte1024ArrivesWhole) {
  StartRelay(false);
  ChatPhone bob = AddChat("Bob");
  ChatPhone ann = AddChat("Ann");
  ASSERT_TRUE(Open({&bob, &ann}));
  // "Bob: " is 5 bytes; the two bytes of "я" sit at 1023 and 1024.
  std::string typed = std::string(1018, 'a') + "я";
  // So far typed is 1020 bytes, 1018 plus the two of "я". Adding 475 more makes 1495, and the
  // "Bob: " prefix brings the line to 1500.
  typed += std::string(1500 - 5 - typed.size(), 'b');
  ASSERT_EQ(5 + typed.size(), 1500u);
  Type(bob, typed);
  // size() counts bytes, not characters.
  ASSERT_TRUE(Until([&] { return ann.shown().size() >= 1500; }));
  EXPECT_EQ(ann.shown(), "Bob: " + typed + "\n");
}

TEST_F(RelayChatTest, AChatDestroyedMidReceiveIsHarmless) {
  // A cap this high keeps the twenty quick posts below from being refused.
  StartRelay(false, {"--rate", "1000/1000"});
  ChatPhone bob = AddChat("Bob");
  ChatPhone ann = AddChat("Ann");
  ASSERT_TRUE(Open({&bob, &ann}));
  const std::string token = IdToken(bob);
  for (int i = 0; i < 20; ++i) {
    // Halfway through, Ann's chat goes while its socket is open and lines are still coming. Post
    // steps all phones until it is answered, so the destruction takes effect among those frames.
    if (i == 10) {
      engine::CurrentClientScope s(*ann.phone);
      ann.phone->scene().Destroy(&ann.chat->gameObject());
    }
    Post(TelegramChat::Body(kChatId, "Bob: " + std::to_string(i)), token);
  }
  // Bob still gets the last line, so losing one receiver does not stop delivery to the others.
  ASSERT_TRUE(Until([&] { return bob.shown().find("Bob: 19\n") != std::string::npos; }));
  // Extra frames let late socket events for the destroyed chat come in before the test ends.
  for (int i = 0; i < 30; ++i) StepAll();
  EXPECT_EQ(ann.phone->scene().Find("Chat"), nullptr);
}

TEST_F(RelayChatTest, OverTlsWithTheTestCertificate) {
  StartRelay(true);
  ChatPhone bob = AddChat("Bob");
  ChatPhone ann = AddChat("Ann");
  ASSERT_TRUE(Open({&bob, &ann}));
  Type(bob, "привет");
  ASSERT_TRUE(Until([&] { return ann.shown() == "Bob: привет\n"; })) << ann.shown();
  // A chat that does not trust the certificate never opens.
  TelegramChat::TrustedCaPem.clear();
  ChatPhone stranger = AddChat();
  // Only the fixed start of the message is matched; the cause that follows it is not part of the
  // check.
  ASSERT_TRUE(Until([&] { return stranger.phone->log().Contains("Ошибка WebSocket: "); }));
  EXPECT_NE(stranger.chat->webSocket->state(), web::WebSocket::State::Open);
}

TEST_F(RelayChatTest, WithNoRelayTheChatSaysSoAndSendingStillPosts) {
  // Answers 200 to everything and records what it saw. It speaks for the HTTP side only, as the
  // socket address points elsewhere.
  webtest::LoopbackServer api([](const webtest::Seen&) { return webtest::Reply{200, "ok"}; });
  uint16_t deadPort = 0;
  {
    webtest::LoopbackServer gone([](const webtest::Seen&) { return webtest::Reply{}; });
    deadPort = gone.port();  // nobody listens there once it has gone
  }
  TelegramChat::TrustedCaPem.clear();
  TelegramChat::ServerUrl = "ws://127.0.0.1:" + std::to_string(deadPort) + "/ws-chat";
  TelegramChat::ApiUrl = api.base() + "/send-message";
  TelegramChat::ChatID = kChatId;
  ChatPhone bob = AddChat("Bob");
  ASSERT_TRUE(Until([&] { return bob.phone->log().Contains("Ошибка WebSocket: "); }));
  Type(bob, "hi");
  // Waits for the loading sign to go as well, so the reply has been handled and not merely the
  // request received.
  ASSERT_TRUE(Until([&] { return !api.seen().empty() && !bob.slider->activeSelf(); }));
  // The name and separator are added by the chat; only "hi" was typed.
  EXPECT_EQ(api.seen()[0].body, R"({"chat_id":-42,"text":"Bob: hi"})");
  EXPECT_EQ(api.seen()[0].contentType, "application/json");
}

TEST(TelegramChatTest, TheBodyIsCompactUtf8JsonInItsOrder) {
  EXPECT_EQ(TelegramChat::Body(-1001, "Bob: hi"), R"({"chat_id":-1001,"text":"Bob: hi"})");
  EXPECT_EQ(TelegramChat::Body(5, "Игрок: \"q\" \\ \n"), "{\"chat_id\":5,\"text\":\"Игрок: \\\"q\\\" \\\\ \\n\"}");
  // 0xFF can never occur in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, so the body
  // remains valid JSON text.
  EXPECT_EQ(TelegramChat::Body(5, "a\xFF"), "{\"chat_id\":5,\"text\":\"a\xEF\xBF\xBD\"}");
}

TEST(TelegramChatTest, AMessageIsOneLineAndALongOneIsCutBetweenCharacters) {
  EXPECT_EQ(TelegramChat::Lines("hi"), std::vector<std::string>{"hi"});
  // An empty message still yields one line, not an empty list.
  EXPECT_EQ(TelegramChat::Lines(""), std::vector<std::string>{""});
  // 0xC3 opens a two-byte character that never comes, so it too becomes U+FFFD.
  EXPECT_EQ(TelegramChat::Lines("a\xC3"), std::vector<std::string>{"a\xEF\xBF\xBD"});
  // The filler ends one byte short of the limit, so the two-byte "я" would straddle it. The cut
  // moves back to before the letter: the first line is one byte under the limit and the letter
  // starts the second, with nothing lost.
  std::string big = std::string(TelegramChat::kMaxLineBytes - 1, 'a') + "я" + "tail";
  auto lines = TelegramChat::Lines(big);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(TelegramChat::kMaxLineBytes - 1, 'a'));
  EXPECT_EQ(lines[1], "яtail");
}

}  // namespace
