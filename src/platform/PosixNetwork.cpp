/*
 * Answers three questions about this machine's IPv4 networking: its host name, the addresses a
 * name resolves to, and the address on the interface that carries the default route. The last one
 * joins two sources, taking the interface name from the kernel's routing table and then looking it
 * up in getifaddrs. Failures come back as an empty string, list or optional, not as exceptions.
 */
#include "platform/Network.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace plat {
namespace {

// s_addr is already in network order, so a plain byte copy puts 192 first for 192.168.1.2.
IPv4Address FromInAddr(const in_addr& value) {
  IPv4Address address{};
  std::memcpy(address.data(), &value.s_addr, 4);
  return address;
}

// The interface named by the default route in /proc/net/route ("Destination" 0 and flags up).
std::string DefaultRouteInterface() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // column headings
  constexpr unsigned kRouteUp = 0x1;
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string interfaceName, destination, gateway;
    unsigned flags = 0;
    fields >> interfaceName >> destination >> gateway >> std::hex >> flags;
    // Both columns are hexadecimal text: the destination is compared as eight characters, while
    // flags such as 0003 are parsed, and bit 0 says the route is up.
    if (fields && destination == "00000000" && (flags & kRouteUp) != 0) return interfaceName;
  }
  return {};
}

class PosixHostResolver : public HostResolver {
 public:
  std::string HostName() override {
    char buffer[256] = {};
    // The last byte stays zero because gethostname need not terminate a name it cuts short.
    if (::gethostname(buffer, 255) != 0) return {};
    return std::string(buffer, ::strnlen(buffer, 255));
  }

  std::vector<IPv4Address> LookupIPv4(const std::string& host) override {
    std::vector<IPv4Address> addresses;
    if (host.empty()) return addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without one socket type, getaddrinfo lists an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0) return addresses;
    for (const addrinfo* entry = results; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
      const auto* socketAddress = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      const IPv4Address address = FromInAddr(socketAddress->sin_addr);
      if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
        addresses.push_back(address);
      }
    }
    ::freeaddrinfo(results);
    return addresses;
  }

  std::optional<IPv4Address> DefaultRouteAddress() override {
    const std::string interfaceName = DefaultRouteInterface();
    if (interfaceName.empty()) return std::nullopt;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) return std::nullopt;
    std::optional<IPv4Address> found;
    for (const ifaddrs* item = interfaces; item != nullptr; item = item->ifa_next) {
      // An interface has one entry per address, and ifa_addr may be null.
      if (item->ifa_addr == nullptr || item->ifa_addr->sa_family != AF_INET) continue;
      if (interfaceName != item->ifa_name) continue;
      // The first IPv4 address wins; it is copied out before the list is freed.
      found = FromInAddr(reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr);
      break;
    }
    ::freeifaddrs(interfaces);
    return found;
  }
};

}  // namespace

std::unique_ptr<HostResolver> MakePosixHostResolver() {
  return std::make_unique<PosixHostResolver>();
}

}  // namespace plat
