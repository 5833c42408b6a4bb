/*
 * Checks how a ConsoleLogger turns a client's log entries into coloured lines. The fixture puts a
 * Text and the logger on one GameObject. Tests write through the engine's log functions or the
 * client's own log, then read the result back from logLines and the joined text. The free
 * functions name no client, so a CurrentClientScope must be open around them.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "frontend/ConsoleLogger.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"

namespace {

using frontend::ConsoleLogger;

class ConsoleLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::CurrentClientScope s(client);
    engine::GameObject* go = client.scene().CreateGameObject("Console");
    text = &go->AddComponent<engine::Text>();
    logger = &go->AddComponent<ConsoleLogger>();
    logger->logText = text;
  }
  engine::Client client{engine::ClientOptions()};
  engine::Text* text = nullptr;
  ConsoleLogger* logger = nullptr;
};

TEST_F(ConsoleLoggerTest, KeepsTheLastFiftyLines) {
  {
    engine::CurrentClientScope s(client);
    for (int i = 1; i <= 60; ++i) engine::LogMessage("line {0}", i);
  }
  ASSERT_EQ(logger->logLines.size(), 50u);
  EXPECT_EQ(logger->logLines.front(), "<color=white>line 11</color>");
  EXPECT_EQ(logger->logLines.back(), "<color=white>line 60</color>");
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test. It also pins the single newline between lines.
  EXPECT_EQ(text->text.rfind("<color=white>line 11</color>\n<color=white>line 12</color>", 0), 0u);
  // The last line is 28 characters: 13 for the opening tag, 7 for the words and 8 for the closing
  // tag. Matching the tail exactly means no newline follows it.
  EXPECT_EQ(text->text.substr(text->text.size() - 28), "<color=white>line 60</color>");
}

TEST_F(ConsoleLoggerTest, ColoursByLevel) {
  const std::pair<engine::LogLevel, const char*> cases[] = {
      {engine::LogLevel::Message, "<color=white>m</color>"},
      {engine::LogLevel::Warning, "<color=yellow>m</color>"},
      {engine::LogLevel::Error, "<color=red>m</color>"},
      {engine::LogLevel::Assert, "<color=red>m</color>"},
      {engine::LogLevel::Exception, "<color=red>m</color>"},
  };
  engine::CurrentClientScope s(client);
  for (auto& [level, want] : cases) {
    client.log().Write(level, "m", "at Stack.Trace()");
    EXPECT_EQ(logger->logLines.back(), want);  // the stack trace is not shown
  }
  EXPECT_EQ(text->text.find("Stack"), std::string::npos);
}

TEST_F(ConsoleLoggerTest, LinesFromAnotherThreadArriveWithTheNextFrame) {
  client.Step(0.02f);  // makes this thread the client's main thread
  std::thread writer([log = &client.log()] { log->Warning("from the chat thread"); });
  writer.join();
  // The join has already ended the write, so an empty list here means the entry is waiting for a
  // frame, not that the thread was slow.
  EXPECT_TRUE(logger->logLines.empty());
  client.Step(0.02f);
  ASSERT_EQ(logger->logLines.size(), 1u);
  EXPECT_EQ(logger->logLines[0], "<color=yellow>from the chat thread</color>");
}

TEST_F(ConsoleLoggerTest, OnlyWhileEnabledAndCopyIncludesMarkup) {
  engine::CurrentClientScope s(client);
  engine::LogError("boom");
  logger->SetEnabled(false);
  engine::LogMessage("unseen");
  logger->SetEnabled(true);
  engine::LogWarning("back");
  // The message logged while disabled is not caught up on after enabling.
  EXPECT_EQ(logger->logLines.size(), 2u);
  logger->CopyText();
  EXPECT_EQ(client.app().clipboard, "<color=red>boom</color>\n<color=yellow>back</color>");
}

TEST_F(ConsoleLoggerTest, WorksWithoutATextAndWithASmallCap) {
  engine::CurrentClientScope s(client);
  logger->logText = nullptr;
  logger->maxLogLines = 2;
  // Five messages with a cap of two leave x3 and x4. The null Text stops only the display, not the
  // list.
  for (int i = 0; i < 5; ++i) engine::LogMessage("x{0}", i);
  EXPECT_EQ(logger->logLines, (std::vector<std::string>{"<color=white>x3</color>", "<color=white>x4</color>"}));
  // A negative cap keeps nothing: the two earlier lines go, and so does the new one.
  logger->maxLogLines = -1;
  engine::LogMessage("y");
  EXPECT_TRUE(logger->logLines.empty());
}

}  // namespace
