#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

// An http:// or https:// address split for a request.
struct Url {
  bool tls = false;
  std::string host;    // without brackets for IPv6
  uint16_t port = 80;
  std::string target;  // path and query, at least "/"

  // Nothing, with the reason, for another scheme, user info, spaces or control characters.
  static std::optional<Url> Parse(std::string_view text, std::string& why);
  // "host" or "host:port" as the Host header wants it.
  std::string hostHeader() const;
};

}  // namespace web
