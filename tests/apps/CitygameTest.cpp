/*
 * Starts the citygame program on a small content folder built for each test and checks its exit
 * code and messages. The fixture supplies one valid scene; tests of broken content add a bad
 * template beside it. The relay tests need no content and pass their value by option or
 * environment variable.
 */
#include <gtest/gtest.h>

#include "apps/RunCitygame.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

using apptest::Result;
using apptest::RunCitygame;

class CitygameTest : public ::testing::Test {
 protected:
  // The folder name depends on the process id alone, and ids are reused, so leftovers of an
  // earlier run are removed first.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("citygame-app-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "scenes");
    fs::create_directories(dir / "templates");
    std::ofstream(dir / "scenes" / "Startup.json") << R"({"objects": [{"name": "a"}]})";
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(CitygameTest, RunsASceneOnItsClock) {
  Result r = RunCitygame("--content " + dir.string() + " --seconds 2");
  EXPECT_EQ(r.code, 0) << r.out;
  // 2 s at 60 frames a second make 120 frames.
  EXPECT_NE(r.out.find("for 2 s of scene time (120 frames)"), std::string::npos) << r.out;
}

TEST_F(CitygameTest, ABrokenContentFileStopsWithItsFileAndField) {
  // The JSON is valid but fontSize holds text, so the error has to name the field as well as the
  // file.
  std::ofstream(dir / "templates" / "Broken.json") << R"({"name": "Broken", "components": [{"type": "Text", "fontSize": "big"}]})";
  Result r = RunCitygame("--content " + dir.string() + " --seconds 1");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Broken.json"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fontSize"), std::string::npos) << r.out;
}

TEST_F(CitygameTest, TruncatedJsonStopsWithItsFile) {
  std::ofstream(dir / "templates" / "Cut.json") << R"({"name": "Cut", "components": [)";
  Result r = RunCitygame("--content " + dir.string());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Cut.json"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("not valid JSON"), std::string::npos) << r.out;
}

TEST_F(CitygameTest, BadOptionsAreRefused) {
  EXPECT_EQ(RunCitygame("--content " + dir.string() + " --seconds soon").code, 2);
  EXPECT_EQ(RunCitygame("--content " + dir.string() + " --frobnicate").code, 2);
  EXPECT_EQ(RunCitygame("nosuchverb").code, 2);
  // The options are well formed here and only the scene is missing, hence 1 and not 2.
  EXPECT_EQ(RunCitygame("--content " + dir.string() + " --scene Nowhere").code, 1);
}

TEST_F(CitygameTest, TheRelayRefusesAChatIdThatIsNoWholeNumberOf64Bits) {
  // The two long numbers lie one beyond each end of the signed 64-bit range; nan, inf and 1e30 are
  // forms a floating-point parser would accept.
  for (const char* id : {"nan", "inf", "1e30", "-4.5", "9223372036854775808", "-9223372036854775809", "12abc", "0x10"}) {
    SCOPED_TRACE(id);
    // Bounded: a relay that took the value would listen until stopped.
    Result r = testsupport::RunCommand("timeout 10 " + std::string(CITYGAME_BIN) + " relay --port 0 --chat-id " + id);
    // If the time limit strikes, timeout itself exits with 124, so a listening relay fails this
    // check.
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("--chat-id needs a whole number"), std::string::npos) << r.out;
  }
  Result r = testsupport::RunCommand("CITYGAME_CHAT_ID=nan timeout 10 " + std::string(CITYGAME_BIN) + " relay --port 0");
  EXPECT_EQ(r.code, 2) << r.out;
  EXPECT_NE(r.out.find("CITYGAME_CHAT_ID needs a whole number"), std::string::npos) << r.out;
}

}  // namespace
