#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {
class Settings;
}

namespace data {

// Small int and float settings that a hand edit of the settings file cannot
// change: each key K is stored as two int entries of the current client's
// settings, the value's bits scrambled under SHA-256(K) and a check hash of
// the plain bits under SHA-256(prefix + K). A read that finds the pair
// inconsistent, or either entry missing, gives the caller's default; nothing
// is logged or repaired, the next write replaces both entries.
//
// Keys are compared exactly (case matters). A key stored here and a plain
// setting of the same text are two different entries. No state is kept in
// memory; every call goes to the settings store.
class SafePrefs {
 public:
  SafePrefs() = delete;

  static void SetInt(std::string_view key, int value);
  static int GetInt(std::string_view key, int defaultValue = 0);
  static void SetFloat(std::string_view key, float value);
  static float GetFloat(std::string_view key, float defaultValue = 0);
  static void DeleteKey(std::string_view key);
  // True when the value entry exists and the check entry matches it.
  static bool HasKey(std::string_view key);

  // SHA-256 of the UTF-8 bytes of `text` as 64 upper-case hexadecimal digits.
  static std::string StringHash(std::string_view text);

 private:
  friend class SafePrefsProbe;  // tests

  static constexpr uint32_t kScramble = 0x5BD1E995u;
  static constexpr uint32_t kHashSeed = 0x3C6EF372u;
  static constexpr const char* kCheckPrefix = "~";

  static int IntHash(int value);
  static engine::Settings* Store();
  static void Write(std::string_view key, uint32_t bits);
  // The stored plain bits when both entries are present and consistent.
  static bool Read(std::string_view key, uint32_t& bits);
};

}  // namespace data
