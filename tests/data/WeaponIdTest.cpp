/*
 * Checks the text form of a weapon identifier, category, weapon and skin joined by dashes, and its
 * lookup in a small weapon asset built in memory. SetUp fills the asset, and the tests then query
 * it by text or by index and compare the pointers that come back. The fixture keeps its client
 * current throughout, and the errors for refused identifiers are read from that client's log.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/WeaponDataSO.h"
#include "data/WeaponId.h"
#include "platform/engine/Client.h"

namespace {

engine::ClientOptions Named(const char* name) {
  engine::ClientOptions o;
  o.name = name;
  return o;
}

// Two categories: 0 holds weapons with 1 and 3 skins, 1 holds one weapon with 2 skins.
class WeaponIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    weapons.name = "WeaponData";
    // The asset holds raw pointers while store owns the weapons, in the order added: store[0] is
    // 0-0, store[1] is 0-1 and store[2] is 1-0. Moving the unique_ptr into store leaves the weapon
    // at the same address, so the pointer pushed before stays valid.
    auto add = [&](int category, int skins) {
      auto w = std::make_unique<data::WeaponSO>();
      w->skins.resize(size_t(skins));
      if (weapons.WeaponsCategory.size() <= size_t(category)) weapons.WeaponsCategory.resize(size_t(category) + 1);
      weapons.WeaponsCategory[size_t(category)].weapon.push_back(w.get());
      store.push_back(std::move(w));
    };
    add(0, 1);
    add(0, 3);
    add(1, 2);
  }
  engine::Client client{Named("p1")};
  // Declared after client, so it is destroyed first and never refers to a dead client.
  engine::CurrentClientScope scope{client};
  std::vector<std::unique_ptr<data::WeaponSO>> store;
  data::WeaponDataSO weapons;
};

TEST_F(WeaponIdTest, MakeAndParseRoundTrip) {
  EXPECT_EQ(data::WeaponId::Make(0, 0, 0), "0-0-0");
  EXPECT_EQ(data::WeaponId::Make(4, 12, 3), "4-12-3");
  auto id = data::WeaponId::TryParse("4-12-3");
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, (data::WeaponId{4, 12, 3}));
  EXPECT_EQ(id->ToString(), "4-12-3");
}

TEST_F(WeaponIdTest, ResolveTable) {
  struct Case {
    std::string text;
    bool resolves;
  };
  // 2147483647 fits a 32-bit int and fails only on range, while the twenty nines overflow even 64
  // bits. The case with an explicit length of 6 keeps its null character, which a plain literal
  // would lose.
  const Case cases[] = {
      {"0-0-0", true},
      {"0-1-2", true},
      {"1-0-1", true},
      {"00-1-02", true},  // leading zeros are still decimal
      // out of the asset's range
      {"0-0-1", false},
      {"0-2-0", false},
      {"1-0-2", false},
      {"2-0-0", false},
      {"2147483647-0-0", false},
      // not the form
      {"", false},
      {"0", false},
      {"0-0", false},
      {"0-0-0-0", false},
      {"-1-0-0", false},
      {"0--1-0", false},
      {"+0-0-0", false},
      {" 0-0-0", false},
      {"0-0-0 ", false},
      {"0-0-", false},
      {"a-b-c", false},
      {"0x1-0-0", false},
      {"1.0-0-0", false},
      {"99999999999999999999-0-0", false},
      {std::string("0-0-0\0", 6), false},
      {std::string(100000, '7'), false},
      {"<color=red>0-0-0</color>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + data::WeaponId::Excerpt(c.text) + "'");
    // Without this, an error from an earlier case would count for the current one.
    client.log().ClearHistory();
    auto id = weapons.Resolve(c.text);
    EXPECT_EQ(id.has_value(), c.resolves);
    // A bad skin also makes the weapon lookup fail: in 0-0-1 the weapon exists but has one skin,
    // so FindWeapon must give null too.
    EXPECT_EQ(weapons.FindWeapon(c.text) != nullptr, c.resolves);
    EXPECT_EQ(weapons.FindSkin(c.text) != nullptr, c.resolves);
    bool logged = false;
    for (auto& e : client.log().History())
      if (e.level == engine::LogLevel::Error && e.message.find("Weapon identifier") != std::string::npos) logged = true;
    EXPECT_EQ(logged, !c.resolves);
  }
}

TEST_F(WeaponIdTest, FoundEntriesAreTheNamedOnes) {
  EXPECT_EQ(weapons.FindWeapon("0-1-2"), store[1].get());
  EXPECT_EQ(weapons.FindSkin("0-1-2"), &store[1]->skins[2]);
  EXPECT_EQ(weapons.FindWeapon("1-0-0"), store[2].get());
  // Text with a minus sign is refused before any lookup, so negative indexes are tried through the
  // index methods.
  EXPECT_EQ(weapons.GetWeapon(-1, 0), nullptr);
  EXPECT_EQ(weapons.GetSkin(0, 0, -1), nullptr);
}

TEST_F(WeaponIdTest, LoggedTextIsShortAndPlain) {
  std::string hostile = std::string(5000, 'x') + "\n<color=red>";
  weapons.Resolve(hostile);
  auto history = client.log().History();
  ASSERT_FALSE(history.empty());
  const std::string& line = history.back().message;
  // The bound covers the whole message, including the words around the quoted text.
  EXPECT_LT(line.size(), 100u);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('<'), std::string::npos);
}

}  // namespace
