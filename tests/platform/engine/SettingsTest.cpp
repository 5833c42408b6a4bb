#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/Engine.h"
#include "platform/engine/Sha256.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("citygame-settings-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    path = (dir / "prefs.json").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  void WriteFile(const std::string& text) {
    fs::create_directories(dir);
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path dir;
  std::string path;
};

TEST_F(SettingsTest, ValuesSurviveAReopenWithTheirTypes) {
  {
    Settings s(path);
    s.SetInt("Lead", 3);
    s.SetFloat("sliderCamera", 0.1f);
    s.SetString("NickName", "Иван");
    EXPECT_TRUE(s.Save());
  }
  Settings s(path);
  EXPECT_EQ(s.GetInt("Lead"), 3);
  EXPECT_EQ(s.GetFloat("sliderCamera"), 0.1f);  // bit-exact
  EXPECT_EQ(s.GetString("NickName"), "Иван");
  // Another type, or a key never written, reads as the default.
  EXPECT_EQ(s.GetInt("sliderCamera", -1), -1);
  EXPECT_EQ(s.GetString("Lead", "d"), "d");
  EXPECT_EQ(s.GetInt("missing", 7), 7);
  s.DeleteKey("Lead");
  EXPECT_FALSE(s.HasKey("Lead"));
}

TEST_F(SettingsTest, ACorruptFileReadsAsDefaultsAndTheNextWriteReplacesIt) {
  for (std::string bad : {std::string("{\"Lead\": {\"t\": \"int\", \"v\": 3"), std::string("\x00\xff garbage", 10),
                          std::string("[1,2,3]")}) {
    WriteFile(bad);
    Settings s(path);
    EXPECT_EQ(s.GetInt("Lead", 9), 9);
    s.SetInt("Other", 1);
    ASSERT_TRUE(s.Save());
    Settings again(path);
    EXPECT_EQ(again.GetInt("Other"), 1);
    EXPECT_EQ(again.size(), 1u);
  }
}

TEST_F(SettingsTest, ABadEntryIsSkippedAndTheOthersKept) {
  WriteFile(R"({"good": {"t": "int", "v": 4}, "bad": {"t": "int", "v": "x"}, "huge": {"t": "int", "v": 99999999999},
               "f": {"t": "float", "v": 0.5}})");
  Settings s(path);
  EXPECT_EQ(s.GetInt("good"), 4);
  EXPECT_EQ(s.GetFloat("f"), 0.5f);
  EXPECT_FALSE(s.HasKey("bad"));
  EXPECT_FALSE(s.HasKey("huge"));
}

TEST_F(SettingsTest, SaveLeavesNoTemporaryFileBehind) {
  Settings s(path);
  s.SetInt("a", 1);
  ASSERT_TRUE(s.Save());
  int files = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST_F(SettingsTest, TheClientSavesAtTheEndOfAFrame) {
  {
    Client c(ClientOptions{"p", 1, path, "", nullptr});
    c.prefs().SetInt("Vsync", 1);
    c.Step(0.02f);
    Settings peek(path);
    EXPECT_EQ(peek.GetInt("Vsync"), 1);
  }
}

TEST(LogTest, EntriesFromOtherThreadsArriveOnTheMainThread) {
  Client c(ClientOptions{"log", 1, "", "", nullptr});
  LogSink::SetEcho(false);
  std::vector<std::string> seen;
  std::thread::id mainId = std::this_thread::get_id();
  bool offThread = false;
  auto sub = c.log().OnMessage([&](const std::string& m, const std::string&, LogLevel) {
    seen.push_back(m);
    if (std::this_thread::get_id() != mainId) offThread = true;
  });
  c.Step(0.02f);
  std::thread t([&] {
    for (int i = 0; i < 100; ++i) c.log().Warning("w" + std::to_string(i));
  });
  t.join();
  EXPECT_TRUE(seen.empty());
  c.Step(0.02f);
  ASSERT_EQ(seen.size(), 100u);
  EXPECT_EQ(seen.front(), "w0");
  EXPECT_EQ(seen.back(), "w99");
  EXPECT_FALSE(offThread);
  {
    CurrentClientScope scope(c);
    LogMessage("direct {0} {1}", 1, 2.5f);
  }
  EXPECT_EQ(seen.back(), "direct 1 2.5");
  LogSink::SetEcho(true);
}

TEST(FormatTest, PositionalArguments) {
  EXPECT_EQ(Format("Поздравляем! {0} / {1}", 2, 200), "Поздравляем! 2 / 200");
  EXPECT_EQ(Format("{1}{0}{1}", "a", "b"), "bab");
  EXPECT_EQ(Format("{{0}} {0}", 1), "{0} 1");
  EXPECT_EQ(Format("{2} stays", 1), "{2} stays");
  EXPECT_EQ(Format("{\"json\": 1}"), "{\"json\": 1}");
  EXPECT_EQ(ToText(0.1f), "0.1");
  EXPECT_EQ(ToText(3.0f), "3");
}

TEST(RngTest, SameSeedSameNumbersAndRangesHold) {
  Rng a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 1000; ++i) {
    int x = a.Range(0, 10);
    EXPECT_EQ(x, b.Range(0, 10));
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 10);
    if (x != c.Range(0, 10)) differs = true;
    float f = a.Range(-2.0f, 3.0f);
    b.Range(-2.0f, 3.0f);
    c.Range(-2.0f, 3.0f);
    EXPECT_GE(f, -2.0f);
    EXPECT_LE(f, 3.0f);
  }
  EXPECT_TRUE(differs);
  EXPECT_EQ(a.Range(5, 5), 5);
  EXPECT_EQ(a.Range(5, 2), 5);
}

}  // namespace

namespace {
TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(engine::Sha256HexUpper(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(engine::Sha256HexUpper("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}
}  // namespace
