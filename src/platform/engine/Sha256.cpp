#include "platform/engine/Sha256.h"

#include <openssl/evp.h>

namespace engine {

std::array<uint8_t, 32> Sha256(std::string_view bytes) {
  std::array<uint8_t, 32> out{};
  unsigned int length = 0;
  // One-shot EVP digest: no state to leak, fails only if the library is broken.
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32)
    out.fill(0);
  return out;
}

std::string Sha256HexUpper(std::string_view bytes) {
  static const char* kHex = "0123456789ABCDEF";
  auto d = Sha256(bytes);
  std::string s;
  s.reserve(64);
  for (uint8_t b : d) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

}  // namespace engine
