#pragma once
// Host-name lookup and the internal address rule. The resolver is an interface so that the wizard
// model can be tested with a scripted one; MakePosixHostResolver and MakeWinHostResolver give the
// real one of each platform.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

using IPv4Address = std::array<std::uint8_t, 4>;  // bytes in network order

class HostResolver {
 public:
  virtual ~HostResolver() = default;
  // The computer's host name; empty when it cannot be read.
  virtual std::string HostName() = 0;
  // The IPv4 addresses of the host entry of a name, in the order the lookup returns them; empty
  // when the lookup finds nothing.
  virtual std::vector<IPv4Address> LookupIPv4(const std::string& host) = 0;
  // The IPv4 address of the interface that carries the default route, read from the interface
  // list and the routing table (nothing is sent); none when there is no such route or address.
  virtual std::optional<IPv4Address> DefaultRouteAddress() = 0;
};

std::unique_ptr<HostResolver> MakePosixHostResolver();
// Windows Sockets 2.0: gethostname and gethostbyname's address list.
std::unique_ptr<HostResolver> MakeWinHostResolver();

// "%d.%d.%d.%d" of the four bytes in stored order.
std::string FormatIPv4(const IPv4Address& address);

// The first IPv4 address of the host name's entry as dotted decimal, empty when the lookup finds
// nothing. Linux commonly maps the host name to a loopback alias (Debian: 127.0.1.1), which is not
// the address the computer has on its network: a loopback first address gives way to the first
// non-loopback address of the entry, then to the default-route interface's address, and only then
// is the loopback address itself returned.
std::string InternalAddress(HostResolver& resolver);

}  // namespace plat
