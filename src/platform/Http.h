#pragma once
// One HTTP GET whose reply body comes back as text. The client is an interface so that the
// wizard model can be tested without a network; MakeCurlHttpClient (libcurl) and
// MakeWinHttpClient (WinHTTP) are the real ones.

#include <memory>
#include <stdexcept>
#include <string>

namespace plat {

// A failed request: no connection, an unknown host, a time-out, or a reply that is not a
// success (the message is then the reply's status line).
class EHttpError : public std::runtime_error {
 public:
  explicit EHttpError(const std::string& message) : std::runtime_error(message) {}
};

struct HttpRequest {
  std::string url;
  std::string accept;
  std::string contentType;
  std::string userAgent;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // The whole body of a successful (2xx) reply, unchanged. Raises EHttpError otherwise.
  virtual std::string Get(const HttpRequest& request) = 0;
};

// Time limits that keep a blocked window coming back: 5 s to connect, 10 s for the whole request.
// No cookies, no authentication, no proxy, no redirects followed, plain http only.
std::unique_ptr<HttpClient> MakeCurlHttpClient();
// The same request with the same limits through WinHTTP.
std::unique_ptr<HttpClient> MakeWinHttpClient();

}  // namespace plat
