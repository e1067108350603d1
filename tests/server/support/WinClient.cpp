/*
 * Carries out one HTTP exchange for the test client over a plain socket, and finds an IPv4 address
 * for tests that need one besides loopback. Transfer connects, sends the request, reads until
 * Receive gives nothing more and only then splits the answer into status, headers and body; asking
 * the server to close the connection is what lets that reading end. A failed connection or send,
 * or an answer that does not look like HTTP/1.x, comes back through Failure as Status -1.
 */
#include <winsock2.h>
// After winsock2.h, which they need.
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/Tcp.h"
#include "server/support/ServerHarness.h"

// The tests' client on Windows, which has no libcurl: HTTP/1.1 written out by hand over the
// platform's sockets, one connection per request, sending the path exactly as given.
namespace vela::test {
namespace {

constexpr int kTimeoutMs = 30000;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TReply Failure(const std::string& reason) {
  TReply reply;
  reply.Status = -1;
  reply.Body = reason;
  return reply;
}

}  // namespace

TClient::TClient(int port, std::string host) : port_(port), host_(std::move(host)) {}

TClient::~TClient() = default;

TReply TClient::Transfer(const std::string& method, const std::string& path,
                         const std::string& form, const std::vector<std::string>& headers) {
  const auto connection = plat::TcpConnection::Connect(host_, port_, kTimeoutMs);
  if (!connection) return Failure("Could not connect to server");
  std::string request = method + " " + path + " HTTP/1.1\r\n";
  bool hostGiven = false;
  // A Host header from the caller, in whatever letter case, replaces the default one, so a test
  // can send a host name of its own.
  for (const auto& header : headers) hostGiven |= Lower(header).starts_with("host:");
  if (!hostGiven) request += "Host: " + host_ + ":" + std::to_string(port_) + "\r\n";
  request += "Accept: */*\r\nConnection: close\r\n";
  for (const auto& header : headers) request += header + "\r\n";
  if (!cookie_.empty()) request += "Cookie: " + cookie_ + "\r\n";
  if (method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
               std::to_string(form.size()) + "\r\n";
  }
  request += "\r\n" + form;
  if (!connection->Send(request.data(), request.size(), kTimeoutMs)) {
    return Failure("Failure when sending data");
  }
  std::string answer;
  char buffer[16384];
  while (const std::size_t got = connection->Receive(buffer, sizeof buffer, kTimeoutMs)) {
    answer.append(buffer, got);
  }

  const auto headerEnd = answer.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters long with the status at 9 to 11, so the size test keeps
  // substr(9, 3) within the text.
  if (!answer.starts_with("HTTP/1.") || answer.size() < 12 || headerEnd == std::string::npos) {
    return Failure("Weird server reply");
  }
  TReply reply;
  reply.Status = std::stol(answer.substr(9, 3));
  std::size_t lineStart = answer.find("\r\n") + 2;
  // headerEnd is where the last header's own line break begins, so that line is still read and
  // lineStart then lands past headerEnd.
  while (lineStart < headerEnd) {
    const std::size_t lineEnd = answer.find("\r\n", lineStart);
    const std::string line = answer.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 2;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // A name that comes twice keeps its last value.
    reply.Headers[Lower(line.substr(0, colon))] = value;
  }
  reply.Body = answer.substr(headerEnd + 4);
  const std::string length = reply.Header("content-length");
  // A HEAD reply may state the length of a body it does not carry. Otherwise surplus bytes are cut
  // to Content-Length, and a short body stays as received.
  if (method == "HEAD") {
    reply.Body.clear();
  } else if (!length.empty() && std::stoull(length) < reply.Body.size()) {
    reply.Body.resize(std::stoull(length));
  }
  return reply;
}

std::string NonLoopbackAddress() {
  ULONG size = 16384;
  // 16384 bytes make 2048 elements. A longer adapter list makes the call fail, and the result is
  // then empty as if there were no address.
  std::vector<std::uint64_t> table(size / sizeof(std::uint64_t));  // aligned for the records
  auto* adapters = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data());
  if (GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                           adapters, &size) != NO_ERROR) {
    return {};
  }
  for (auto* adapter = adapters; adapter != nullptr; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr;
         unicast = unicast->Next) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(unicast->Address.lpSockaddr);
      char text[INET_ADDRSTRLEN] = {};
      if (address->sin_family != AF_INET ||
          ::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) {
        continue;
      }
      if (!plat::IsLoopbackAddress(text)) return text;
    }
  }
  return {};
}

}  // namespace vela::test
