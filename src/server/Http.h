#pragma once
// The server's HTTP/1.1: requests are read with Boost.Beast's parser from connections of
// plat::TcpListener, one thread per connection, with keep-alive; responses are written here,
// and a file body goes out through the system's file sending without passing through memory.
// The handler is called on the connection threads at once and must be thread-safe.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Tcp.h"

namespace vela {

struct HttpRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string target;  // as sent: path and query, still percent-encoded
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string peerAddress;

  // The first header of that name (letter case ignored), empty when there is none.
  std::string Header(const std::string& name) const;
  std::string Path() const;   // the target up to "?"
  std::string Query() const;  // after "?", empty when there is none
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A file body instead of `body`: bytes [fileOffset, fileOffset + fileLength) of the file.
  std::shared_ptr<const plat::InputFile> file;
  std::int64_t fileOffset = 0;
  std::int64_t fileLength = 0;
  std::string user;  // the account the access log names, empty when none

  void SetHeader(const std::string& name, const std::string& value);
};

// "Not Found" for 404 and so on.
const char* StatusText(int status);

// Percent-decodes a path or form field ('+' is a blank only in form fields). False for a broken
// escape.
bool PercentDecode(const std::string& text, bool form, std::string& decoded);
// Percent-encodes every byte outside unreserved characters and '/'.
std::string PercentEncodePath(const std::string& path);
// The fields of an "application/x-www-form-urlencoded" body or a query; broken ones are left out.
std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& text);
std::string FormField(const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::string& name);
// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") of seconds since 1970.
std::string HttpDate(std::int64_t unixSeconds);

class HttpServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
  // One line per request (without its line break), for the access log.
  using LogLine = std::function<void(const std::string&)>;

  HttpServer(std::unique_ptr<plat::TcpListener> listener, Handler handler, LogLine log);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int Port() const { return listener_->Port(); }
  // Serves until Stop, or until *stopFlag turns true when one is given (a signal handler may set
  // it); then ends every connection and waits for their threads.
  void Run(const std::atomic<bool>* stopFlag = nullptr);
  // From any thread.
  void Stop() { stopping_ = true; }

 private:
  struct Connections;
  void Serve(plat::TcpConnection& connection);
  bool Respond(plat::TcpConnection& connection, const HttpRequest& request, bool keepAlive);

  std::unique_ptr<plat::TcpListener> listener_;
  Handler handler_;
  LogLine log_;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<Connections> connections_;
};

}  // namespace vela
