#include <winsock2.h>

#include <cstring>

#include "platform/Network.h"

namespace plat {
namespace {

// Windows Sockets started for one call and shut down again.
class TWinSock {
 public:
  TWinSock() { started_ = WSAStartup(MAKEWORD(2, 0), &data_) == 0; }
  ~TWinSock() {
    if (started_) WSACleanup();
  }
  TWinSock(const TWinSock&) = delete;
  TWinSock& operator=(const TWinSock&) = delete;

 private:
  WSADATA data_{};
  bool started_ = false;
};

class WinHostResolver : public HostResolver {
 public:
  std::string HostName() override {
    TWinSock winSock;
    char buffer[256] = {};
    if (gethostname(buffer, 255) != 0) return {};
    return std::string(buffer, strnlen(buffer, 255));
  }

  std::vector<IPv4Address> LookupIPv4(const std::string& host) override {
    std::vector<IPv4Address> addresses;
    if (host.empty()) return addresses;
    TWinSock winSock;
    const hostent* entry = gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addrtype != AF_INET || entry->h_length != 4) {
      return addresses;
    }
    for (char** item = entry->h_addr_list; *item != nullptr; ++item) {
      IPv4Address address{};
      std::memcpy(address.data(), *item, 4);
      addresses.push_back(address);
    }
    return addresses;
  }

  // Windows does not give the host name a loopback alias, so the host entry's own addresses
  // are the network's: no routing table is consulted.
  std::optional<IPv4Address> DefaultRouteAddress() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<HostResolver> MakeWinHostResolver() { return std::make_unique<WinHostResolver>(); }

}  // namespace plat
