// `citygame menu` on the loot-case sample: a new player levels up, claims the
// four level rewards and opens a skin and a tuning case; the verb prints what
// happened and what the store holds afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "apps/RunCitygame.h"

namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& out, const std::string& what) {
  size_t n = 0;
  for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
  return n;
}

TEST(MenuCasesTest, TheSampleLevelsUpClaimsTheRewardsAndOpensTheTileCases) {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("citygame-menu-cases-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir);
  auto r = apptest::RunCitygame("menu --script " + std::string(CITYGAME_CONTENT_DIR) + "/input/menu_cases.txt --db " +
                                (dir / "backend.sqlite").string() + " --seconds 60 2>&1");
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_EQ(r.code, 0) << r.out;
  const std::string& out = r.out;
  EXPECT_EQ(Count(out, "malformed"), 0u) << out;
  EXPECT_NE(out.find("award: +1000 experience"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "toast: \"Level increased! 5\""), 1u) << out;
  EXPECT_NE(out.find("bar: level 5, experience 0/500, bar 0.000"), std::string::npos) << out;
  for (const char* id : {"weaponCase_0", "1", "carCase_0", "GraffitiCase_0"})
    EXPECT_NE(out.find("level tile \"" + std::string(id) + "\": claimed"), std::string::npos) << id << "\n" << out;
  // Three reward cases, the watched skin case and the watched tuning case; the early close has none.
  EXPECT_EQ(Count(out, "roulette: 91 ticks, prize "), 5u) << out;
  EXPECT_EQ(Count(out, "case Case_Opened at scale 1.500"), 5u) << out;
  EXPECT_NE(out.find("toast: \"Поздравляем! Вы получили 10 пикселей для граффити\""), std::string::npos) << out;
  EXPECT_NE(out.find("toast: \"Поздравляем! Вы получили: \""), std::string::npos) << out;
  EXPECT_NE(out.find("completion: Ошибка при открытии кейса для тюнинга "), std::string::npos) << out;
  EXPECT_EQ(Count(out, "completion: Кейс для "), 2u) << out;
  EXPECT_NE(out.find("skin cases: \"Кейс скинов для 0 Hands\", \"Кейс скинов для 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("tuning cases: \"Кейс тюнинга для "), std::string::npos) << out;
  // Read back from the store after the run.
  EXPECT_NE(out.find("stored profile: level 5, experience 0, pixels 10, graffiti MyGraffiti, "), std::string::npos) << out;
  EXPECT_NE(out.find("claimed \"weaponCase_0\", \"1\", \"carCase_0\", \"GraffitiCase_0\""), std::string::npos) << out;
  EXPECT_NE(out.find("stored cars: "), std::string::npos) << out;
  EXPECT_EQ(out.find("stored cars: none"), std::string::npos) << out;
  EXPECT_EQ(out.find("secret-pass"), std::string::npos) << "a password never reaches the output";
}

}  // namespace
