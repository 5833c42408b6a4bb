/*
 * Turns an endpoint string into a link by its prefix, to a hub in this process or to a host over
 * ENet.
 */
#include "platform/net/Link.h"

#include <charconv>

#include "platform/net/EnetLink.h"
#include "platform/net/Hub.h"

namespace net {

std::unique_ptr<Link> OpenLink(const std::string& endpoint, std::string& error) {
  if (endpoint.rfind("inproc:", 0) == 0) return Hub::Connect(endpoint.substr(7), error);
  if (endpoint.rfind("udp:", 0) == 0) {
    std::string rest = endpoint.substr(4);
    // The last colon splits off the port: "host:7000" gives "host" and 7000. The whole port text
    // must be digits, so "70x" and an empty port are refused, and 70000 is caught before the cast
    // would wrap it.
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || colon == 0) {
      error = "the endpoint '" + endpoint + "' has no host:port";
      return nullptr;
    }
    std::string host = rest.substr(0, colon), portText = rest.substr(colon + 1);
    unsigned port = 0;
    auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || p != portText.data() + portText.size() || port == 0 || port > 65535) {
      error = "the endpoint '" + endpoint + "' has a bad port";
      return nullptr;
    }
    return EnetLink::Open(host, uint16_t(port), error);
  }
  error = "unknown endpoint '" + endpoint + "' (expected inproc:<hub> or udp:<host>:<port>)";
  return nullptr;
}

}  // namespace net
