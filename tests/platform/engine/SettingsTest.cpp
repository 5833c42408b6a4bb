/*
 * Checks a typed key-value store against a real file. A test points a Settings at a path in its
 * own temporary folder, changes values and calls Save, then opens another Settings on the same
 * path to see what reached the disk. Malformed files are put in place with WriteFile before the
 * store is opened. The second fixture adds failed writes and text that is not UTF-8, with the log
 * echo turned off while it runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/engine/Engine.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test runs that go on side by side out of each other's
    // folder.
    dir = fs::temp_directory_path() / ("citygame-settings-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder is cleared but not made again, so a test that saves without WriteFile also needs
    // Save to create the missing parent folder.
    fs::remove_all(dir);
    path = (dir / "prefs.json").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  void WriteFile(const std::string& text) {
    fs::create_directories(dir);
    // Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed
    // before the caller opens it.
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path dir;
  std::string path;
};

TEST_F(SettingsTest, ValuesSurviveAReopenWithTheirTypes) {
  {
    // This store ends with the inner block, so the values read below can come only from the file.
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
  // An object cut before its closing braces, raw bytes, and valid JSON whose root is an array. The
  // length 10 is needed because the text starts with a zero byte, where a plain C string would
  // end.
  for (std::string bad : {std::string("{\"Lead\": {\"t\": \"int\", \"v\": 3"), std::string("\x00\xff garbage", 10),
                          std::string("[1,2,3]")}) {
    WriteFile(bad);
    Settings s(path);
    EXPECT_EQ(s.GetInt("Lead", 9), 9);
    s.SetInt("Other", 1);
    ASSERT_TRUE(s.Save());
    Settings again(path);
    EXPECT_EQ(again.GetInt("Other"), 1);
    // One entry means that nothing from the bad text was carried into the new file.
    EXPECT_EQ(again.size(), 1u);
  }
}

TEST_F(SettingsTest, ABadEntryIsSkippedAndTheOthersKept) {
  // "bad" holds text where a number is due, and "huge" is above 2147483647, the largest 32-bit
  // int. Both are dropped on their own, without giving up the file.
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
    // The client is still alive here, so the value must have been written by Step and not by the
    // client's destructor.
    Settings peek(path);
    EXPECT_EQ(peek.GetInt("Vsync"), 1);
  }
}

}  // namespace

// ---- failed writes and bad texts -------------------------------------------

namespace settings_edges {

class SettingsEdgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("citygame-settings-edge-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "prefs.json").string();
    // The echo switch is static and outlives the test, so TearDown has to turn it on again for the
    // tests that follow.
    LogSink::SetEcho(false);
  }
  void TearDown() override {
    LogSink::SetEcho(true);
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string path;
};

TEST_F(SettingsEdgeTest, AFailedWriteKeepsTheOldFileAndTheChangesForLater) {
  {
    Settings s(path);
    s.SetInt("Lead", 1);
    ASSERT_TRUE(s.Save());
  }
  Settings s(path);
  s.SetInt("Lead", 2);
  // The temporary file's name is taken by a folder, so the new text cannot be written.
  std::string tmp = path + ".tmp" + std::to_string(::getpid());
  // The name must match the one Save builds, or nothing blocks the write. The inner folder makes
  // the blocking one non-empty, so a plain remove cannot clear it away.
  fs::create_directories(fs::path(tmp) / "in-the-way");
  // The process log may already hold such lines, so the test looks for growth and not for a fixed
  // count.
  size_t errors = ProcessLog().CountContaining("Settings could not");
  EXPECT_FALSE(s.Save());
  EXPECT_GT(ProcessLog().CountContaining("Settings could not"), errors);
  // Staying dirty is what lets the second Save below write the value 2 without another SetInt.
  EXPECT_TRUE(s.dirty());
  EXPECT_EQ(Settings(path).GetInt("Lead"), 1);
  fs::remove_all(tmp);
  EXPECT_TRUE(s.Save());
  EXPECT_EQ(Settings(path).GetInt("Lead"), 2);

  // A folder that cannot exist (its parent is a file).
  Settings nowhere((dir / "prefs.json" / "inner.json").string());
  nowhere.SetInt("Lead", 3);
  EXPECT_FALSE(nowhere.Save());
  EXPECT_EQ(Settings(path).GetInt("Lead"), 2);
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, (std::vector<std::string>{"prefs.json"}));
}

TEST_F(SettingsEdgeTest, TextsThatAreNotUtf8AreSavedWithoutThrowing) {
  Settings s(path);
  // 0xFF and 0xFE never occur in UTF-8, and the key in the next call ends in a lead byte with no
  // byte after it.
  s.SetString("NickName", std::string("Bad\xff\xfe", 5));
  s.SetString(std::string("key\xc3", 4), "v");
  s.SetInt("Lead", 3);
  bool saved = false;
  EXPECT_NO_THROW(saved = s.Save());
  EXPECT_TRUE(saved);
  Settings again(path);
  EXPECT_EQ(again.GetInt("Lead"), 3);
  EXPECT_TRUE(again.HasKey("NickName"));
  // Searching back from position 0 tests the prefix alone; what the invalid bytes turn into is
  // left open.
  EXPECT_EQ(again.GetString("NickName").rfind("Bad", 0), 0u);
}

}  // namespace settings_edges
