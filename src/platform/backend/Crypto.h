#pragma once
// Secrets of the embedded backend, all through libsodium: Argon2id password
// hashes, random tokens, token hashes and keyed signatures.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace backend {

class Crypto {
 public:
  // False when libsodium cannot start; nothing else here works then.
  static bool Init();

  // An Argon2id hash string with its own random salt and parameters.
  // `fast` lowers the work for tests; never for an installation.
  static std::string HashPassword(std::string_view password, bool fast);
  // Constant time in the password; false for a malformed hash too.
  static bool VerifyPassword(const std::string& hash, std::string_view password);
  static bool NeedsRehash(const std::string& hash, bool fast);

  // `bytes` random bytes as URL-safe base64 without padding.
  static std::string RandomToken(size_t bytes = 32);
  // Random text of letters and digits (account ids).
  static std::string RandomId(size_t length);
  static std::vector<uint8_t> RandomBytes(size_t n);

  // Hex of a 32-byte BLAKE2b digest: how tokens are kept at rest.
  static std::string HashToken(std::string_view token);
  // Hex HMAC-SHA-256 of the message under the key, and its constant-time check.
  static std::string Sign(const std::vector<uint8_t>& key, std::string_view message);
  static bool CheckSignature(const std::vector<uint8_t>& key, std::string_view message, std::string_view hexMac);

  static std::string Base64Url(const void* data, size_t size);
  static bool FromBase64Url(std::string_view text, std::string& out);
  static std::string Hex(const void* data, size_t size);
};

}  // namespace backend
