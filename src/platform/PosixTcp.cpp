/*
 * Moves data over non-blocking TCP sockets and sends regular files through them. TcpListener binds
 * in its constructor and Accept wraps a waiting peer in a TcpConnection; Connect makes the same
 * type from the client side. Sending tries the call first and waits in WaitFor when the socket is
 * full, while receiving and accepting wait first. The timeout applies to each wait, not to a whole
 * transfer. InputFile owns an open descriptor, which SendFile passes to the kernel with its own
 * offset.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/Tcp.h"

namespace plat {
namespace {

std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return text;
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
    ::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  }
  return text;
}

// True also when poll reports an error or hang-up, so the caller's next socket call finds out what
// happened. False means a timeout or a failed poll.
bool WaitFor(int handle, short events, int timeoutMs) {
  pollfd entry{handle, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

void SetNonBlocking(int handle) { ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | O_NONBLOCK); }

}  // namespace

std::unique_ptr<InputFile> InputFile::Open(const std::string& path) {
  const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return nullptr;
  struct stat info {};
  // Asking the open descriptor, not the path, keeps these values tied to the opened file even if
  // the path is replaced. Folders and devices are refused.
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(handle);
    return nullptr;
  }
  const std::int64_t modifiedNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  const std::uint64_t identity = (static_cast<std::uint64_t>(info.st_dev) << 40) ^ info.st_ino;
  return std::unique_ptr<InputFile>(new InputFile(handle, info.st_size, modifiedNs, identity));
}

InputFile::~InputFile() { ::close(handle_); }

// Returns less than count only at the end of the file: 100 bytes asked at position 950 of a
// 1000-byte file give 50. pread leaves the descriptor's own offset alone, so reads do not disturb
// each other.
std::size_t InputFile::ReadAt(std::int64_t position, void* buffer, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got =
        ::pread(handle_, static_cast<char*>(buffer) + done, count - done, position + done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw ESocketError(std::string("cannot read a file: ") + std::strerror(errno));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

// Takes ownership of the handle, which the destructor closes. TCP_NODELAY lets small writes leave
// at once; Send's moreFollows holds them back where that helps.
TcpConnection::TcpConnection(std::intptr_t handle, std::string peerAddress)
    : handle_(handle), peerAddress_(std::move(peerAddress)) {
  SetNonBlocking(handle_);
  const int on = 1;
  ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TcpConnection::~TcpConnection() { ::close(handle_); }

// Accepts numeric addresses only, with no name lookup, and returns null for a bad address, a
// refusal or a timeout alike.
std::unique_ptr<TcpConnection> TcpConnection::Connect(const std::string& address, int port,
                                                      int timeoutMs) {
  sockaddr_storage peer{};
  socklen_t peerSize = 0;
  auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(peer);
  if (::inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<std::uint16_t>(port));
    peerSize = sizeof v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port));
    peerSize = sizeof v6;
  } else {
    return nullptr;
  }
  const int handle = ::socket(peer.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) return nullptr;
  // The connection owns the socket from here, so the failure return below closes it.
  auto connection = std::make_unique<TcpConnection>(handle, address);
  if (::connect(handle, reinterpret_cast<sockaddr*>(&peer), peerSize) != 0) {
    int error = errno;
    // A non-blocking connect usually ends in EINPROGRESS. The socket becomes writable when the
    // attempt finishes, whether it worked or not, so SO_ERROR is read for the real result; 0 means
    // connected.
    if (error == EINPROGRESS && WaitFor(handle, POLLOUT, timeoutMs)) {
      socklen_t size = sizeof error;
      ::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size);
    } else if (error == EINPROGRESS) {
      error = ETIMEDOUT;
    }
    if (error != 0) return nullptr;
  }
  return connection;
}

// Returns as soon as some bytes are there, possibly fewer than count. A result of 0 covers a
// timeout, a closed peer and an error; callers cannot tell them apart.
std::size_t TcpConnection::Receive(void* buffer, std::size_t count, int timeoutMs) {
  // Waiting first: between a response and the next request there is usually nothing to read yet.
  for (;;) {
    if (!WaitFor(handle_, POLLIN, timeoutMs)) return 0;
    const ssize_t got = ::recv(handle_, buffer, count, 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return 0;
  }
}

bool TcpConnection::WaitWritable(int timeoutMs) { return WaitFor(handle_, POLLOUT, timeoutMs); }

// False can follow a partial send, so the same data must not be sent again from its start on this
// connection.
bool TcpConnection::Send(const void* data, std::size_t count, int timeoutMs, bool moreFollows) {
  const char* next = static_cast<const char*>(data);
  // MSG_MORE keeps a partly filled packet waiting, so that a header can share it with the data
  // that follows.
  const int flags = MSG_NOSIGNAL | (moreFollows ? MSG_MORE : 0);
  while (count > 0) {
    const ssize_t sent = ::send(handle_, next, count, flags);
    if (sent > 0) {
      next += sent;
      count -= static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable(timeoutMs)) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool TcpConnection::SendFile(const InputFile& file, std::int64_t offset, std::int64_t length,
                             int timeoutMs) {
  off_t position = offset;
  while (length > 0) {
    // sendfile advances position itself, so only length is adjusted here. One call asks for at
    // most 1 GiB; 2.5 GiB takes at least three calls.
    const ssize_t sent =
        ::sendfile(handle_, file.Handle(), &position,
                   static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 30)));
    if (sent > 0) {
      length -= sent;
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable(timeoutMs)) return false;
    } else {
      return false;  // an error, or the file became shorter than it was when opened
    }
  }
  return true;
}

// Ends traffic both ways and wakes a thread waiting on the socket, but the descriptor stays open
// until the destructor, so its number cannot be reused meanwhile.
void TcpConnection::Shutdown() { ::shutdown(handle_, SHUT_RDWR); }

// Port 0 lets the system choose. The ignored SIGPIPE matters to SendFile, since sendfile has no
// flag like MSG_NOSIGNAL.
TcpListener::TcpListener(const std::string& address, int port) {
  // A visitor who closes the connection mid-download must not end the server.
  std::signal(SIGPIPE, SIG_IGN);
  const bool anyV4 = address.empty() || address == "0.0.0.0";
  sockaddr_storage bound{};
  socklen_t boundSize = 0;
  in6_addr v6{};
  // Text that is not IPv6 falls through to the IPv4 branch, which throws if it cannot parse it
  // either; no socket exists yet to close.
  if (!anyV4 && ::inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    auto& entry = reinterpret_cast<sockaddr_in6&>(bound);
    entry.sin6_family = AF_INET6;
    entry.sin6_addr = v6;
    entry.sin6_port = htons(static_cast<std::uint16_t>(port));
    boundSize = sizeof entry;
  } else {
    auto& entry = reinterpret_cast<sockaddr_in&>(bound);
    entry.sin_family = AF_INET;
    entry.sin_port = htons(static_cast<std::uint16_t>(port));
    if (anyV4) {
      entry.sin_addr.s_addr = htonl(INADDR_ANY);
    } else if (::inet_pton(AF_INET, address.c_str(), &entry.sin_addr) != 1) {
      throw ESocketError("'" + address + "' is not an IP address");
    }
    boundSize = sizeof entry;
  }
  handle_ = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle_ < 0) throw ESocketError(std::string("cannot make a socket: ") + std::strerror(errno));
  // Must come before bind; it allows a restart while old connections still linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(handle_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bound.ss_family == AF_INET6) {
    // "::" takes IPv4 visitors too (as IPv4-mapped addresses), whatever the system's default.
    const int off = 0;
    ::setsockopt(handle_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  if (::bind(handle_, reinterpret_cast<sockaddr*>(&bound), boundSize) != 0) {
    // The destructor does not run when a constructor throws, so the socket is closed by hand.
    // errno is saved first because close may change it.
    const int error = errno;
    ::close(handle_);
    if (error == EADDRINUSE) {
      throw ESocketError("port " + std::to_string(port) + " is already in use");
    }
    throw ESocketError("cannot listen on port " + std::to_string(port) + ": " +
                       std::strerror(error));
  }
  if (::listen(handle_, 1024) != 0) {
    const int error = errno;
    ::close(handle_);
    throw ESocketError("cannot listen on port " + std::to_string(port) + ": " +
                       std::strerror(error));
  }
  // A peer can vanish between poll and accept4; on a blocking socket Accept would then hang past
  // its timeout.
  SetNonBlocking(handle_);
  sockaddr_storage actual{};
  socklen_t actualSize = sizeof actual;
  ::getsockname(handle_, reinterpret_cast<sockaddr*>(&actual), &actualSize);
  // Read back from the socket, so port_ holds the real number even when port was 0.
  port_ = ntohs(actual.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(actual).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(actual).sin_port);
}

TcpListener::~TcpListener() { ::close(handle_); }

std::unique_ptr<TcpConnection> TcpListener::Accept(int timeoutMs) {
  if (!WaitFor(handle_, POLLIN, timeoutMs)) return nullptr;
  sockaddr_storage peer{};
  socklen_t peerSize = sizeof peer;
  const int handle =
      ::accept4(handle_, reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_CLOEXEC);
  if (handle < 0) return nullptr;  // the peer gave up meanwhile, or descriptors ran out
  // accept4 was not asked for a non-blocking socket; the TcpConnection constructor sets that.
  return std::make_unique<TcpConnection>(handle, AddressText(peer));
}

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  if (::inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (::inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

}  // namespace plat
