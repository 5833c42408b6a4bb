/*
 * Counts text units by looking only at the lead byte of each UTF-8 character and skipping its
 * continuation bytes.
 */
#include "platform/engine/TextUnits.h"

namespace engine {

namespace {
bool Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
int UnitsOfLead(unsigned char b) { return b >= 0xF0 ? 2 : 1; }
}  // namespace

int TextUnits(std::string_view s) {
  int units = 0;
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (!Continuation(b)) units += UnitsOfLead(b);
  }
  return units;
}

size_t TextUnitsPrefix(std::string_view s, int limit) {
  int units = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (Continuation(b)) continue;
    units += UnitsOfLead(b);
    // Here i is a lead byte, so the cut falls between characters: "a" followed by a four-byte
    // character with limit 2 returns 1.
    if (units > limit) return i;
  }
  return s.size();
}

}  // namespace engine
