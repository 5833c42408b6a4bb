/*
 * Runs the carrig command in child processes and judges it by exit code and printed report. HashOf
 * and SpeedAt pull the figures out of that text, so a change to the report's wording has to be
 * matched in their patterns.
 */
#include <gtest/gtest.h>

#include "apps/RunCitygame.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using apptest::Result;
using apptest::RunCitygame;

std::string HashOf(const std::string& out) {
  std::smatch m;
  return std::regex_search(out, m, std::regex("carrig hash: ([0-9a-f]{16})")) ? m[1].str() : std::string();
}

// Only blanks may stand between "t=" and the number, so second 1 does not match "t=11 s". Without
// a matching line the result is -1, which fails the check for a speed above 0.
double SpeedAt(const std::string& out, int second) {
  std::smatch m;
  std::regex line("t=\\s*" + std::to_string(second) + " s\\s+speed\\s+([0-9.]+) km/h\\s+rpm\\s+[0-9.]+\\s+gear [1-6]\\s+heading");
  return std::regex_search(out, m, line) ? std::stod(m[1].str()) : -1;
}

TEST(CarRigCommandTest, DrivesTheRigByScriptedKeysAndEndsWithAHash) {
  fs::path script = fs::temp_directory_path() / ("citygame-carrig-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(script) << "0 key down up\n";
  Result r = RunCitygame("carrig --seconds 4 --input " + script.string());
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_GT(SpeedAt(r.out, 1), 0) << r.out;
  EXPECT_GT(SpeedAt(r.out, 4), SpeedAt(r.out, 1)) << r.out;
  std::string hash = HashOf(r.out);
  // Two reports without a hash would both give an empty string and pass as equal, so the hash is
  // checked first.
  ASSERT_FALSE(hash.empty()) << r.out;
  EXPECT_EQ(HashOf(RunCitygame("carrig --seconds 4 --input " + script.string()).out), hash) << "the same keys, the same drive";
  EXPECT_NE(HashOf(RunCitygame("carrig --seconds 4").out), hash) << "the default drive differs";
  fs::remove(script);
}

TEST(CarRigCommandTest, BadOptionsAndAMissingScriptAreRefused) {
  EXPECT_EQ(RunCitygame("carrig --speed 3").code, 2);
  EXPECT_EQ(RunCitygame("carrig --seconds soon").code, 2);
  Result r = RunCitygame("carrig --seconds 1 --input /nonexistent/keys.txt");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("/nonexistent/keys.txt"), std::string::npos) << r.out;
}

}  // namespace
