/*
 * Picks the address to show for this computer and formats it, asking for the default route only
 * when the lookup gave nothing but loopback addresses.
 */
#include "platform/Network.h"

#include <algorithm>

namespace plat {
namespace {

bool IsLoopback(const IPv4Address& address) { return address[0] == 127; }

}  // namespace

std::string FormatIPv4(const IPv4Address& address) {
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
         std::to_string(address[2]) + "." + std::to_string(address[3]);
}

std::string InternalAddress(HostResolver& resolver) {
  const std::vector<IPv4Address> addresses = resolver.LookupIPv4(resolver.HostName());
  // An empty lookup ends here, without trying the default route.
  if (addresses.empty()) return {};
  if (!IsLoopback(addresses.front())) return FormatIPv4(addresses.front());
  const auto nonLoopback = std::find_if(addresses.begin(), addresses.end(),
                                        [](const IPv4Address& a) { return !IsLoopback(a); });
  if (nonLoopback != addresses.end()) return FormatIPv4(*nonLoopback);
  if (const auto routed = resolver.DefaultRouteAddress()) return FormatIPv4(*routed);
  return FormatIPv4(addresses.front());
}

}  // namespace plat
