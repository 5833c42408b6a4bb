/*
 * Keeps ints and floats as 32 raw bits in the client's settings, beside a second entry that lets a
 * read notice a changed value. The setters go through Write, the getters and HasKey through Read,
 * so both must agree on entry names and scrambling, and DeleteKey on the names. The type is not
 * recorded, so a key must be read as the type it was written with. With no current client, writes
 * do nothing and reads give the default.
 */
#include "data/SafePrefs.h"

#include <bit>

#include "platform/engine/Client.h"
#include "platform/engine/Log.h"
#include "platform/engine/Settings.h"
#include "platform/engine/Sha256.h"

namespace data {

std::string SafePrefs::StringHash(std::string_view text) { return engine::Sha256HexUpper(text); }

int SafePrefs::IntHash(int value) {
  // A seeded finaliser of the murmur family: every input bit reaches every output bit.
  uint32_t x = std::bit_cast<uint32_t>(value) ^ kHashSeed;
  // Each step can be undone (the multipliers are odd), so two different values never share a check
  // hash.
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return std::bit_cast<int>(x);
}

engine::Settings* SafePrefs::Store() {
  engine::Client* c = engine::Client::currentOrNull();
  if (!c) {
    engine::LogError("SafePrefs: no client is current");
    return nullptr;
  }
  return &c->prefs();
}

// An int entry of the store; false when it is absent or holds another type.
static bool ReadIntEntry(const engine::Settings& s, const std::string& name, int& out) {
  if (name.empty() || !s.HasKey(name)) return false;
  // Two reads with different defaults: an int entry gives the same number twice, while one of
  // another type gives 0 and then 1.
  int a = s.GetInt(name, 0), b = s.GetInt(name, 1);
  if (a != b) return false;
  out = a;
  return true;
}

void SafePrefs::Write(std::string_view key, uint32_t bits) {
  engine::Settings* s = Store();
  if (!s) return;
  std::string valueName = StringHash(key);
  std::string checkName = StringHash(std::string(kCheckPrefix) + std::string(key));
  if (valueName.empty() || checkName.empty()) return;
  // Xor undoes itself, so Read recovers the bits with the same constant. The check below is taken
  // from the plain bits, so Read must unscramble before it compares.
  s->SetInt(valueName, std::bit_cast<int>(bits ^ kScramble));
  s->SetInt(checkName, IntHash(std::bit_cast<int>(bits)));
}

bool SafePrefs::Read(std::string_view key, uint32_t& bits) {
  engine::Settings* s = Store();
  if (!s) return false;
  int stored = 0;
  if (!ReadIntEntry(*s, StringHash(key), stored)) return false;
  uint32_t v = std::bit_cast<uint32_t>(stored) ^ kScramble;
  // A missing check entry fails the read even for a value whose hash is 0.
  int check = 0;
  if (!ReadIntEntry(*s, StringHash(std::string(kCheckPrefix) + std::string(key)), check)) return false;
  if (check != IntHash(std::bit_cast<int>(v))) return false;
  // Set only after both entries have passed, so a failed read leaves the caller's variable alone.
  bits = v;
  return true;
}

void SafePrefs::SetInt(std::string_view key, int value) { Write(key, std::bit_cast<uint32_t>(value)); }

int SafePrefs::GetInt(std::string_view key, int defaultValue) {
  uint32_t bits = 0;
  return Read(key, bits) ? std::bit_cast<int>(bits) : defaultValue;
}

// The bit pattern is stored, not a rounded number: 1.0f goes in as 0x3F800000 and comes back
// exactly.
void SafePrefs::SetFloat(std::string_view key, float value) { Write(key, std::bit_cast<uint32_t>(value)); }

float SafePrefs::GetFloat(std::string_view key, float defaultValue) {
  uint32_t bits = 0;
  return Read(key, bits) ? std::bit_cast<float>(bits) : defaultValue;
}

void SafePrefs::DeleteKey(std::string_view key) {
  engine::Settings* s = Store();
  if (!s) return;
  s->DeleteKey(StringHash(key));
  s->DeleteKey(StringHash(std::string(kCheckPrefix) + std::string(key)));
}

bool SafePrefs::HasKey(std::string_view key) {
  uint32_t bits = 0;
  return Read(key, bits);
}

}  // namespace data
