/*
 * Checks the preference store that hides its keys and notices changed values. Each setting lives
 * in the client's plain settings as two integers under hashed names: a scrambled value and a check
 * entry. A read returns the value only when both are present and agree, and otherwise falls back
 * to the caller's default. The tests write through SafePrefs, then alter the plain settings
 * underneath to see that fallback.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "data/SafePrefs.h"
#include "platform/engine/Client.h"

namespace data {
// Reaches the private hash and names so tests can play the hand editor.
class SafePrefsProbe {
 public:
  static int IntHash(int v) { return SafePrefs::IntHash(v); }
  static std::string ValueName(std::string_view key) { return SafePrefs::StringHash(key); }
  // The prefix is joined to the key before hashing, so the check entry gets a different name from
  // the value entry.
  static std::string CheckName(std::string_view key) {
    return SafePrefs::StringHash(std::string(SafePrefs::kCheckPrefix) + std::string(key));
  }
  // Reinterprets the bits of the hash seed as a signed int, giving the one input that the
  // zero-hash test needs.
  static int ValueWithZeroHash() { return std::bit_cast<int>(SafePrefs::kHashSeed); }
};
}  // namespace data

namespace {

engine::ClientOptions Named(const char* name) {
  engine::ClientOptions o;
  o.name = name;
  return o;
}

using data::SafePrefs;
using data::SafePrefsProbe;

class SafePrefsTest : public ::testing::Test {
 protected:
  engine::Client client{Named("p1")};
  engine::CurrentClientScope scope{client};
  // The plain settings that SafePrefs writes into, used to look at and change entries behind its
  // back.
  engine::Settings& prefs() { return client.prefs(); }
};

TEST_F(SafePrefsTest, StringHashIsUpperCaseSha256) {
  // SHA-256 yields 32 bytes, so the text is always 64 hex digits, whatever the length of the
  // input.
  EXPECT_EQ(SafePrefs::StringHash(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(SafePrefs::StringHash("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // UTF-8 bytes of the text.
  EXPECT_EQ(SafePrefs::StringHash("ё").size(), 64u);
  // The two Cyrillic letters look alike but are different characters, so the text must not be
  // normalised before hashing.
  EXPECT_NE(SafePrefs::StringHash("ё"), SafePrefs::StringHash("е"));
}

TEST_F(SafePrefsTest, RoundTripsAndDelete) {
  EXPECT_EQ(SafePrefs::GetInt("WardrobeHead", 0), 0);
  EXPECT_FALSE(SafePrefs::HasKey("WardrobeHead"));
  SafePrefs::SetInt("WardrobeHead", 3);
  EXPECT_EQ(SafePrefs::GetInt("WardrobeHead", 0), 3);
  EXPECT_TRUE(SafePrefs::HasKey("WardrobeHead"));
  // Stored under hashed names only, and scrambled.
  EXPECT_FALSE(prefs().HasKey("WardrobeHead"));
  // The default here is also 3, so the check fails if the entry is missing as well as if the value
  // is stored unscrambled.
  EXPECT_NE(prefs().GetInt(SafePrefsProbe::ValueName("WardrobeHead"), 3), 3);
  SafePrefs::DeleteKey("WardrobeHead");
  EXPECT_EQ(SafePrefs::GetInt("WardrobeHead", 0), 0);
  EXPECT_EQ(SafePrefs::GetInt("WardrobeHead"), 0);
  EXPECT_FALSE(SafePrefs::HasKey("WardrobeHead"));
  // An empty store shows that DeleteKey removes the check entry along with the value.
  EXPECT_EQ(prefs().size(), 0u);

  for (int v : {0, -1, 1, INT32_MIN, INT32_MAX, 123456789}) {
    SafePrefs::SetInt("n", v);
    // 42 is not among the values, so a read that fell back to the default could not pass.
    EXPECT_EQ(SafePrefs::GetInt("n", 42), v);
  }
  for (float f : {0.5f, -0.0f, 1e-30f, 3.4e38f, -7.25f}) {
    SafePrefs::SetFloat("sliderSound", f);
    float got = SafePrefs::GetFloat("sliderSound", 1.0f);
    // Compares bits because -0.0f == 0.0f is true and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(f));
  }
  EXPECT_EQ(SafePrefs::GetFloat("neverWritten", 1.0f), 1.0f);
  EXPECT_EQ(SafePrefs::GetFloat("neverWritten"), 0.0f);
}

TEST_F(SafePrefsTest, FloatReadAsIntGivesItsBits) {
  SafePrefs::SetFloat("sliderMusic", 0.5f);
  // Floats and ints share one storage form, the 32-bit pattern: 0.5f is 0x3F000000 and 1.0f is
  // 0x3F800000. The store does not remember which type was written.
  EXPECT_EQ(SafePrefs::GetInt("sliderMusic", -1), 0x3F000000);
  SafePrefs::SetInt("Vsync", 0x3F800000);
  EXPECT_EQ(SafePrefs::GetFloat("Vsync", 0), 1.0f);
}

TEST_F(SafePrefsTest, KeysAreCaseSensitive) {
  SafePrefs::SetInt("Lead", 1);
  SafePrefs::SetInt("lead", 2);
  EXPECT_EQ(SafePrefs::GetInt("Lead"), 1);
  EXPECT_EQ(SafePrefs::GetInt("lead"), 2);
  EXPECT_FALSE(SafePrefs::HasKey("LEAD"));
  // A plain setting of the same text is another entry.
  prefs().SetInt("Lead", 9);
  EXPECT_EQ(SafePrefs::GetInt("Lead"), 1);
}

TEST_F(SafePrefsTest, TamperingReadsAsDefault) {
  const std::string value = SafePrefsProbe::ValueName("CarController");
  const std::string check = SafePrefsProbe::CheckName("CarController");
  for (int delta : {1, -1, 256, 1 << 30}) {
    // Writes a valid pair again on each pass, so every delta is tried alone.
    SafePrefs::SetInt("CarController", 2);
    // Adds in unsigned arithmetic, where wrapping is defined; the stored number can be anything,
    // and a signed sum might overflow.
    prefs().SetInt(value, int(uint32_t(prefs().GetInt(value)) + uint32_t(delta)));
    EXPECT_EQ(SafePrefs::GetInt("CarController", 7), 7) << delta;
    // HasKey verifies the pair too, so an entry that is present but altered counts as absent.
    EXPECT_FALSE(SafePrefs::HasKey("CarController"));
  }
  SafePrefs::SetInt("CarController", 2);
  // Flipping a single bit of the check entry is enough to reject an untouched value.
  prefs().SetInt(check, prefs().GetInt(check) ^ 1);
  EXPECT_EQ(SafePrefs::GetInt("CarController", 7), 7);
  // An entry of another type under the hashed name is not a value.
  SafePrefs::SetInt("CarController", 2);
  prefs().SetString(value, "2");
  EXPECT_EQ(SafePrefs::GetInt("CarController", 7), 7);
  // The next write repairs both entries.
  SafePrefs::SetInt("CarController", 1);
  EXPECT_EQ(SafePrefs::GetInt("CarController", 7), 1);
  // A value copied in by hand (what the settings file would show unscrambled).
  prefs().SetInt(value, 1);
  // The setting really is 1 at this point, but a plain 1 in the value entry does not unscramble to
  // a number that fits the check.
  EXPECT_EQ(SafePrefs::GetInt("CarController", 7), 7);
}

TEST_F(SafePrefsTest, MissingCheckEntryReadsAsDefaultEvenForAZeroHash) {
  const int v = SafePrefsProbe::ValueWithZeroHash();
  // A missing integer can read as 0, which would match this value's hash. The check entry's
  // presence therefore has to be tested apart from its content.
  ASSERT_EQ(SafePrefsProbe::IntHash(v), 0);
  SafePrefs::SetInt("toggleBlur", v);
  EXPECT_EQ(SafePrefs::GetInt("toggleBlur", -5), v);
  prefs().DeleteKey(SafePrefsProbe::CheckName("toggleBlur"));
  EXPECT_EQ(SafePrefs::GetInt("toggleBlur", -5), -5);
  EXPECT_FALSE(SafePrefs::HasKey("toggleBlur"));
  // Also for an ordinary value.
  SafePrefs::SetInt("toggleShadow", 1);
  prefs().DeleteKey(SafePrefsProbe::CheckName("toggleShadow"));
  EXPECT_EQ(SafePrefs::GetInt("toggleShadow", -5), -5);
}

TEST_F(SafePrefsTest, EachClientHasItsOwnStore) {
  // Creating a second client does not make it current; the write below still goes to the fixture's
  // client.
  engine::Client other{Named("p2")};
  SafePrefs::SetInt("WardrobeNick", 4);
  {
    // Makes the other client current for this block only. After it ends, the read below finds the
    // first client's value again.
    engine::CurrentClientScope s(other);
    EXPECT_FALSE(SafePrefs::HasKey("WardrobeNick"));
  }
  EXPECT_EQ(SafePrefs::GetInt("WardrobeNick"), 4);
}

}  // namespace
