#include <winsock2.h>
// After winsock2.h, which they need.
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/Tcp.h"

namespace plat {
namespace {

// Windows Sockets are started once for the process and stay started until it ends.
void StartWinSock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw ESocketError("cannot start Windows Sockets");
}

std::string Reason(int error) { return "Windows Sockets error " + std::to_string(error); }

SOCKET Socket(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    auto v4 = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
    ::inet_ntop(AF_INET, &v4, text, sizeof text);
    return text;
  }
  auto v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
  }
  return text;
}

// The longest slice of a wait on a connection before it looks whether it was shut down.
constexpr int kShutDownCheckMs = 50;

// Whether the socket became ready for the events within the time; a socket that failed or was
// shut down (shutDown, when given, becoming true) counts as ready, so that the following call
// reports it.
bool WaitFor(SOCKET handle, short events, int timeoutMs,
             const std::atomic<bool>* shutDown = nullptr) {
  for (;;) {
    const int slice = shutDown == nullptr ? timeoutMs : std::min(timeoutMs, kShutDownCheckMs);
    WSAPOLLFD entry{handle, events, 0};
    const int ready = ::WSAPoll(&entry, 1, slice);
    if (ready != 0) return ready > 0;
    if (shutDown != nullptr && shutDown->load()) return true;
    timeoutMs -= slice;
    if (timeoutMs <= 0) return false;
  }
}

void SetNonBlocking(SOCKET handle) {
  u_long on = 1;
  ::ioctlsocket(handle, FIONBIO, &on);
}

bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }

// A FILETIME (100 ns steps since 1601) as nanoseconds since 1970.
std::int64_t UnixNs(const FILETIME& time) {
  const std::int64_t steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (steps - 116444736000000000LL) * 100;
}

}  // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string& path) {
  // Others may go on writing, renaming or deleting the file while it is sent, as on POSIX.
  const HANDLE handle =
      CreateFileW(std::filesystem::path(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return nullptr;
  }
  const std::int64_t size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  const std::uint64_t identity =
      (static_cast<std::uint64_t>(info.dwVolumeSerialNumber) << 40) ^ index;
  return std::unique_ptr<InputFile>(new InputFile(reinterpret_cast<std::intptr_t>(handle), size,
                                                  UnixNs(info.ftLastWriteTime), identity));
}

InputFile::~InputFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::size_t InputFile::ReadAt(std::int64_t position, void* buffer, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    // The position goes with each read, so threads sending the same file do not meet.
    OVERLAPPED at{};
    const std::uint64_t offset = static_cast<std::uint64_t>(position) + done;
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count - done, 1 << 30));
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), static_cast<char*>(buffer) + done, wanted,
                  &got, &at)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      throw ESocketError("cannot read a file: Windows error " + std::to_string(error));
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

TcpConnection::TcpConnection(std::intptr_t handle, std::string peerAddress)
    : handle_(handle), peerAddress_(std::move(peerAddress)) {
  SetNonBlocking(Socket(handle_));
  const BOOL on = TRUE;
  ::setsockopt(Socket(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
}

TcpConnection::~TcpConnection() { ::closesocket(Socket(handle_)); }

std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& address, int port,
                                                      int timeoutMs) {
  StartWinSock();
  sockaddr_storage peer{};
  int peerSize = 0;
  auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(peer);
  if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<u_short>(port));
    peerSize = sizeof v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<u_short>(port));
    peerSize = sizeof v6;
  } else {
    return nullptr;
  }
  const SOCKET handle = ::WSASocketW(peer.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) return nullptr;
  auto connection = std::make_unique<TcpConnection>(static_cast<std::intptr_t>(handle), address);
  if (::connect(handle, reinterpret_cast<const sockaddr*>(&peer), peerSize) != 0) {
    if (!WouldBlock() || !WaitFor(handle, POLLWRNORM, timeoutMs)) return nullptr;
    int error = 0;
    int size = sizeof error;
    ::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    if (error != 0) return nullptr;
  }
  return connection;
}

std::size_t TcpConnection::Receive(void* buffer, std::size_t count, int timeoutMs) {
  const int wanted = static_cast<int>(std::min<std::size_t>(count, 1 << 30));
  for (;;) {
    if (!WaitFor(Socket(handle_), POLLRDNORM, timeoutMs, &shutDown_)) return 0;
    if (shutDown_) return 0;
    const int got = ::recv(Socket(handle_), static_cast<char*>(buffer), wanted, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (!WouldBlock()) return 0;
  }
}

bool TcpConnection::WaitWritable(int timeoutMs) {
  return WaitFor(Socket(handle_), POLLWRNORM, timeoutMs, &shutDown_) && !shutDown_;
}

// WinSock has no way to hold a piece back for the next one; with the few pieces of a response
// that costs at most one small extra segment.
bool TcpConnection::Send(const void* data, std::size_t count, int timeoutMs, bool) {
  const char* next = static_cast<const char*>(data);
  while (count > 0) {
    const int piece = static_cast<int>(std::min<std::size_t>(count, 1 << 30));
    const int sent = ::send(Socket(handle_), next, piece, 0);
    if (sent > 0) {
      next += sent;
      count -= static_cast<std::size_t>(sent);
    } else if (sent < 0 && WouldBlock()) {
      if (!WaitWritable(timeoutMs)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Read and sent piece by piece: TransmitFile wants a blocking or overlapped socket, and the
// system's file cache serves the reads alike.
bool TcpConnection::SendFile(const InputFile& file, std::int64_t offset, std::int64_t length,
                             int timeoutMs) {
  std::vector<char> buffer(256 * 1024);
  while (length > 0) {
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::int64_t>(length, std::ssize(buffer)));
    std::size_t got = 0;
    try {
      got = file.ReadAt(offset, buffer.data(), wanted);
    } catch (const ESocketError&) {
      return false;  // the response cannot be finished, as when sendfile fails
    }
    if (got == 0) return false;  // the file became shorter than it was when opened
    if (!Send(buffer.data(), got, timeoutMs)) return false;
    offset += static_cast<std::int64_t>(got);
    length -= static_cast<std::int64_t>(got);
  }
  return true;
}

void TcpConnection::Shutdown() {
  shutDown_ = true;
  ::shutdown(Socket(handle_), SD_BOTH);
}

TcpListener::TcpListener(const std::string& address, int port) {
  StartWinSock();
  const bool anyV4 = address.empty() || address == "0.0.0.0";
  sockaddr_storage bound{};
  int boundSize = 0;
  in6_addr v6{};
  if (!anyV4 && ::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    auto& entry = reinterpret_cast<sockaddr_in6&>(bound);
    entry.sin6_family = AF_INET6;
    entry.sin6_addr = v6;
    entry.sin6_port = htons(static_cast<u_short>(port));
    boundSize = sizeof entry;
  } else {
    auto& entry = reinterpret_cast<sockaddr_in&>(bound);
    entry.sin_family = AF_INET;
    entry.sin_port = htons(static_cast<u_short>(port));
    if (anyV4) {
      entry.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (::inet_pton(AF_INET, address.c_str(), &entry.sin_addr) != 1) {
      throw ESocketError("'" + address + "' is not an IP address");
    }
    boundSize = sizeof entry;
  }
  const SOCKET handle = ::WSASocketW(bound.ss_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle == INVALID_SOCKET) {
    throw ESocketError("cannot make a socket: " + Reason(::WSAGetLastError()));
  }
  // Windows lets SO_REUSEADDR take a port another program listens on; exclusive use instead
  // makes a taken port an error, as it is on POSIX.
  const BOOL on = TRUE;
  ::setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
               sizeof on);
  if (bound.ss_family == AF_INET6) {
    // "::" takes IPv4 visitors too (as IPv4-mapped addresses).
    const DWORD off = 0;
    ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                 sizeof off);
  }
  if (::bind(handle, reinterpret_cast<const sockaddr*>(&bound), boundSize) != 0) {
    const int error = ::WSAGetLastError();
    ::closesocket(handle);
    if (error == WSAEADDRINUSE || error == WSAEACCES) {
      throw ESocketError("port " + std::to_string(port) + " is already in use");
    }
    throw ESocketError("cannot listen on port " + std::to_string(port) + ": " + Reason(error));
  }
  if (::listen(handle, SOMAXCONN) != 0) {
    const int error = ::WSAGetLastError();
    ::closesocket(handle);
    throw ESocketError("cannot listen on port " + std::to_string(port) + ": " + Reason(error));
  }
  SetNonBlocking(handle);
  handle_ = static_cast<std::intptr_t>(handle);
  sockaddr_storage actual{};
  int actualSize = sizeof actual;
  ::getsockname(handle, reinterpret_cast<sockaddr*>(&actual), &actualSize);
  port_ = ntohs(actual.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(actual).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(actual).sin_port);
}

TcpListener::~TcpListener() { ::closesocket(Socket(handle_)); }

std::unique_ptr<TcpConnection> TcpListener::Accept(int timeoutMs) {
  if (!WaitFor(Socket(handle_), POLLRDNORM, timeoutMs)) return nullptr;
  sockaddr_storage peer{};
  int peerSize = sizeof peer;
  const SOCKET handle = ::accept(Socket(handle_), reinterpret_cast<sockaddr*>(&peer), &peerSize);
  if (handle == INVALID_SOCKET) return nullptr;  // the peer gave up meanwhile
  // An accepted socket is inherited by programs started later unless told otherwise.
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
  return std::make_unique<TcpConnection>(static_cast<std::intptr_t>(handle), AddressText(peer));
}

bool IsLoopbackAddress(const std::string& address) {
  StartWinSock();
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace plat
