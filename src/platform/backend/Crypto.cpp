/*
 * Wraps libsodium for password hashes, random values, token digests, signatures and text
 * encodings. Init must succeed before the rest is used. The class keeps no state: keys and the
 * cost choice come in as arguments, and CheckSignature works by running Sign again.
 */
#include "platform/backend/Crypto.h"

#include <sodium.h>

#include <cstring>

namespace backend {

namespace {
// HashPassword and NeedsRehash both take their limits from here and from Mem, so they must be
// given the same flag, or a fresh hash looks outdated.
unsigned long long Ops(bool fast) { return fast ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE; }
size_t Mem(bool fast) { return fast ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE; }
}  // namespace

// sodium_init returns 1 when the library is already running, which counts as success.
bool Crypto::Init() { return sodium_init() >= 0; }

std::string Crypto::HashPassword(std::string_view password, bool fast) {
  char out[crypto_pwhash_STRBYTES];
  // Hashing fails when its memory cannot be had; the empty string returned then is one that
  // VerifyPassword refuses.
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), Ops(fast), Mem(fast),
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return {};
  return std::string(out);
}

bool Crypto::VerifyPassword(const std::string& hash, std::string_view password) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool Crypto::NeedsRehash(const std::string& hash, bool fast) {
  return crypto_pwhash_str_needs_rehash(hash.c_str(), Ops(fast), Mem(fast)) != 0;
}

std::vector<uint8_t> Crypto::RandomBytes(size_t n) {
  std::vector<uint8_t> b(n);
  if (n) randombytes_buf(b.data(), n);
  return b;
}

std::string Crypto::RandomToken(size_t bytes) {
  auto b = RandomBytes(bytes);
  std::string t = Base64Url(b.data(), b.size());
  // The raw bytes would rebuild the token, so they are wiped before their memory is freed.
  sodium_memzero(b.data(), b.size());
  return t;
}

std::string Crypto::RandomId(size_t length) {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(length, 'A');
  // sizeof counts the closing zero, so the bound is 62 and the index runs from 0 to 61, without
  // the bias of a plain remainder.
  for (auto& c : s) c = kChars[randombytes_uniform(sizeof kChars - 1)];
  return s;
}

std::string Crypto::HashToken(std::string_view token) {
  unsigned char h[32];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr, 0);
  return Hex(h, sizeof h);
}

std::string Crypto::Sign(const std::vector<uint8_t>& key, std::string_view message) {
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
  crypto_auth_hmacsha256_final(&st, mac);
  return Hex(mac, sizeof mac);
}

bool Crypto::CheckSignature(const std::vector<uint8_t>& key, std::string_view message, std::string_view hexMac) {
  if (hexMac.size() != crypto_auth_hmacsha256_BYTES * 2) return false;
  unsigned char given[crypto_auth_hmacsha256_BYTES];
  size_t len = 0;
  if (sodium_hex2bin(given, sizeof given, hexMac.data(), hexMac.size(), nullptr, &len, nullptr) != 0 ||
      len != sizeof given)
    return false;
  // Both sides are compared as bytes, so upper and lower case hex are equal, and sodium_memcmp
  // takes the same time wherever they differ.
  std::string expected = Sign(key, message);
  unsigned char want[crypto_auth_hmacsha256_BYTES];
  sodium_hex2bin(want, sizeof want, expected.data(), expected.size(), nullptr, &len, nullptr);
  return sodium_memcmp(given, want, sizeof want) == 0;
}

std::string Crypto::Base64Url(const void* data, size_t size) {
  size_t cap = sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out(cap, '\0');
  sodium_bin2base64(out.data(), cap, static_cast<const unsigned char*>(data), size,
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // The capacity includes a closing zero, which is cut off here: 32 bytes give 43 characters in a
  // capacity of 44.
  out.resize(std::strlen(out.c_str()));
  return out;
}

bool Crypto::FromBase64Url(std::string_view text, std::string& out) {
  // Decoded data is never longer than its text, so this is room enough. After a false result the
  // content of out is not usable.
  out.assign(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return false;
  out.resize(len);
  return true;
}

std::string Crypto::Hex(const void* data, size_t size) {
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), static_cast<const unsigned char*>(data), size);
  out.resize(size * 2);
  return out;
}

}  // namespace backend
