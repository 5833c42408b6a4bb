#include "platform/web/Url.h"

#include <cctype>

namespace web {

std::optional<Url> Url::Parse(std::string_view text, std::string& why) {
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) {
      why = "the address contains spaces or control characters";
      return std::nullopt;
    }
  Url u;
  size_t sep = text.find("://");
  if (sep == std::string_view::npos) {
    why = "the address has no scheme";
    return std::nullopt;
  }
  std::string scheme(text.substr(0, sep));
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http") {
    u.tls = false;
    u.port = 80;
  } else if (scheme == "https") {
    u.tls = true;
    u.port = 443;
  } else {
    why = "only http and https addresses are supported";
    return std::nullopt;
  }
  std::string_view rest = text.substr(sep + 3);
  // The fragment goes first, so that a slash or question mark inside it isn't taken for the start
  // of the target.
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  u.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (!u.target.empty() && u.target[0] == '?') u.target = "/" + u.target;
  // Only the part before the target is searched, so an "@" in a path or query is allowed.
  if (authority.find('@') != std::string_view::npos) {
    why = "addresses with user information are not supported";
    return std::nullopt;
  }
  std::string_view portText;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      why = "the address has a broken IPv6 host";
      return std::nullopt;
    }
    u.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        why = "the address has a broken host";
        return std::nullopt;
      }
      portText = after.substr(1);
    }
  } else {
    size_t colon = authority.rfind(':');
    u.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (u.host.empty()) {
    why = "the address has no host";
    return std::nullopt;
  }
  if (!portText.empty()) {
    unsigned long p = 0;
    for (char c : portText) {
      // Testing p before it grows prevents overflow: for "99999999" it is 99999 after five digits
      // and the sixth is refused. A last digit can still take it past the limit, as in "65536",
      // hence the test after the loop.
      if (c < '0' || c > '9' || p > 65535) {
        why = "the address has a bad port";
        return std::nullopt;
      }
      p = p * 10 + unsigned(c - '0');
    }
    if (p == 0 || p > 65535) {
      why = "the address has a bad port";
      return std::nullopt;
    }
    u.port = uint16_t(p);
  }
  return u;
}

std::string Url::hostHeader() const {
  std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if ((tls && port == 443) || (!tls && port == 80)) return h;
  return h + ":" + std::to_string(port);
}

}  // namespace web
