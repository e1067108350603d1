/*
 * Stands in for a remote web server. The constructor opens the port and starts a thread, which
 * takes connections one at a time: it reads a request head, records it, sends the reply and
 * closes. The test sets the reply and fetches the heads from its own thread, so a mutex guards
 * both. The destructor ends the thread before it closes the listening socket.
 */
#pragma once
// A one-thread HTTP server on 127.0.0.1 for tests: answers every request with one scripted
// reply and keeps the request heads it saw. Header-only so that any test folder can use it.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

#ifdef _WIN32
using TSocket = SOCKET;
using socklen_t = int;
// Gives WSAPoll the POSIX name and shape, so the server code below is the same on both systems.
inline int poll(pollfd* fds, unsigned long count, int timeout) {
  return WSAPoll(fds, count, timeout);
}
inline void CloseSocket(TSocket socket) { ::closesocket(socket); }
constexpr int kSendFlags = 0;
// Windows Sockets started for the server's life.
struct TSocketLibrary {
  TSocketLibrary() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~TSocketLibrary() { WSACleanup(); }
};
#else
using TSocket = int;
inline void CloseSocket(TSocket socket) { ::close(socket); }
// Without this flag, a client that hangs up early would raise SIGPIPE and end the whole test
// program.
constexpr int kSendFlags = MSG_NOSIGNAL;
struct TSocketLibrary {};
#endif

class HttpTestServer {
 public:
  HttpTestServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname then tells which.
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket and port are ready.
    thread_ = std::thread([this] { Serve(); });
  }

  ~HttpTestServer() {
    // The order matters: the thread must have ended before its listener is closed.
    stopping_ = true;
    thread_.join();
    CloseSocket(listener_);
  }

  int Port() const { return port_; }
  std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

  void SetReply(const std::string& statusLine, const std::string& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    statusLine_ = statusLine;
    body_ = body;
  }

  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    while (!stopping_) {
      pollfd waiting{listener_, POLLIN, 0};
      // The short timeout lets the loop notice stopping_ when no client comes.
      if (poll(&waiting, 1, 50) <= 0) continue;
      const TSocket connection = ::accept(listener_, nullptr, nullptr);
      if (connection == static_cast<TSocket>(-1)) continue;
      Answer(connection);
      CloseSocket(connection);
    }
  }

  void Answer(TSocket connection) {
    std::string head;
    char buffer[1024];
    // Reads up to the blank line after the headers, or until 64 KB have arrived. A client silent
    // for two seconds is dropped, and its request is not recorded.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd waiting{connection, POLLIN, 0};
      if (poll(&waiting, 1, 2000) <= 0) return;
      const auto got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    std::string reply;
    {
      // Held only while the reply is put together, so a slow client cannot block SetReply or
      // Requests.
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(head);
      reply = statusLine_ +
              "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body_.size()) +
              "\r\nConnection: close\r\n\r\n" + body_;
    }
    std::size_t sent = 0;
    // send may take just part of the data, so the rest is offered again.
    while (sent < reply.size()) {
      const auto put = ::send(connection, reply.data() + sent,
                              static_cast<int>(reply.size() - sent), kSendFlags);
      if (put <= 0) return;
      sent += static_cast<std::size_t>(put);
    }
  }

  TSocketLibrary library_;
  TSocket listener_ = static_cast<TSocket>(-1);
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string statusLine_ = "HTTP/1.1 200 OK";
  std::string body_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace testing_support
