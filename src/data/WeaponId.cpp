/*
 * Converts weapon identifiers between indices and dashed text, and prepares outside text for
 * logging. TryParse requires exactly two dashes, then ParseIndex must accept each part whole.
 */
#include "data/WeaponId.h"

#include <charconv>

namespace data {

std::string WeaponId::Make(int category, int weapon, int skin) {
  return std::to_string(category) + "-" + std::to_string(weapon) + "-" + std::to_string(skin);
}

static bool ParseIndex(std::string_view part, int& out) {
  if (part.empty()) return false;
  for (char c : part)
    if (c < '0' || c > '9') return false;
  // Leading zeros pass, so "00-1-2" prints back as "0-1-2"; a value above int, such as 2147483648,
  // is refused here.
  auto r = std::from_chars(part.data(), part.data() + part.size(), out);
  return r.ec == std::errc() && r.ptr == part.data() + part.size();
}

std::optional<WeaponId> WeaponId::TryParse(std::string_view text) {
  size_t a = text.find('-');
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = text.find('-', a + 1);
  if (b == std::string_view::npos) return std::nullopt;
  if (text.find('-', b + 1) != std::string_view::npos) return std::nullopt;
  WeaponId id;
  if (!ParseIndex(text.substr(0, a), id.category) || !ParseIndex(text.substr(a + 1, b - a - 1), id.weapon) ||
      !ParseIndex(text.substr(b + 1), id.skin))
    return std::nullopt;
  return id;
}

std::string WeaponId::Excerpt(std::string_view text) {
  constexpr size_t kMax = 32;
  std::string out;
  for (size_t i = 0; i < text.size() && i < kMax; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out += (c >= 0x20 && c < 0x7F && c != '<' && c != '>') ? char(c) : '?';
  }
  if (text.size() > kMax) out += "...";
  return out;
}

}  // namespace data
