#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

// SHA-256 of a byte string (OpenSSL underneath).
std::array<uint8_t, 32> Sha256(std::string_view bytes);
// The same as 64 upper-case hexadecimal digits.
std::string Sha256HexUpper(std::string_view bytes);

}  // namespace engine
