#pragma once
// TCP for the server: a listening socket, its accepted connections and the files they send.
// Every wait has a time limit and every socket is non-blocking underneath, so a visitor who stops
// reading or writing never holds a thread for longer than the limit. A connection is used by one
// thread at a time; Shutdown may be called from any thread to wake it. PosixTcp.cpp implements it
// with poll and sendfile, WinTcp.cpp with WinSock and TransmitFile.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace plat {

class ESocketError : public std::runtime_error {
 public:
  explicit ESocketError(const std::string& message) : std::runtime_error(message) {}
};

// A regular file opened for reading, with what a response says about it.
class InputFile {
 public:
  // Opens the file for reading; none when it cannot be opened or is not a regular file.
  static std::unique_ptr<InputFile> Open(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::int64_t Size() const { return size_; }
  std::int64_t ModifiedNs() const { return modifiedNs_; }  // since 1970-01-01 UTC
  std::uint64_t Identity() const { return identity_; }     // stays the same while the file does
  // Up to count bytes at the position; fewer only at the end. Throws ESocketError.
  std::size_t ReadAt(std::int64_t position, void* buffer, std::size_t count) const;
  // The system's handle of the open file (a descriptor or a HANDLE).
  std::intptr_t Handle() const { return handle_; }

 private:
  InputFile(std::intptr_t handle, std::int64_t size, std::int64_t modifiedNs,
            std::uint64_t identity)
      : handle_(handle), size_(size), modifiedNs_(modifiedNs), identity_(identity) {}
  std::intptr_t handle_;
  std::int64_t size_;
  std::int64_t modifiedNs_;
  std::uint64_t identity_;
};

class TcpConnection {
 public:
  // Takes over a connected socket (a descriptor or a SOCKET).
  explicit TcpConnection(std::intptr_t handle, std::string peerAddress);
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // The peer's address as text ("127.0.0.1", "::1", an IPv4-mapped address in its IPv4 form).
  const std::string& PeerAddress() const { return peerAddress_; }

  // A connection to a numeric IPv4 or IPv6 address, made within timeoutMs; none when it cannot
  // be made. Clients of the server's own tests use it.
  static std::unique_ptr<TcpConnection> Connect(const std::string& address, int port,
                                                int timeoutMs);

  // Up to count bytes, waiting at most timeoutMs for the first; 0 when the peer closed, the wait
  // ran out or the connection failed.
  std::size_t Receive(void* buffer, std::size_t count, int timeoutMs);
  // All bytes, each wait for room at most timeoutMs; false when the peer is gone or too slow.
  // moreFollows lets the system hold a small piece back to join it with the next one.
  bool Send(const void* data, std::size_t count, int timeoutMs, bool moreFollows = false);
  // length bytes of the file from offset, straight from the system's file cache where it can.
  bool SendFile(const InputFile& file, std::int64_t offset, std::int64_t length, int timeoutMs);
  // Ends both directions; a thread waiting in Receive or Send returns at once.
  void Shutdown();

 private:
  bool WaitWritable(int timeoutMs);
  std::intptr_t handle_;
  std::string peerAddress_;
  // Set by Shutdown. WinSock's wait does not end when another thread shuts the socket down, so
  // the Windows waits look at it between short slices; POSIX's poll needs it not.
  std::atomic<bool> shutDown_{false};
};

class TcpListener {
 public:
  // Listens on the address ("" or "0.0.0.0" for every IPv4 interface, "::" for every interface
  // of both IPv6 and IPv4, or one address) and port (0 for a free one). Also makes a write to a
  // closed connection an error rather than the end of the process. A taken port raises "port %d is
  // already in use".
  TcpListener(const std::string& address, int port);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  int Port() const { return port_; }
  // The next connection, or none when none arrived within timeoutMs.
  std::unique_ptr<TcpConnection> Accept(int timeoutMs);

 private:
  std::intptr_t handle_ = -1;
  int port_ = 0;
};

// Whether an address text names this computer itself (127.0.0.0/8 or ::1).
bool IsLoopbackAddress(const std::string& address);

}  // namespace plat
