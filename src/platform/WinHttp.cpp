/*
 * Fetches the body of a plain http address with a single GET through WinHTTP. Get splits the
 * address, opens session, connection and request in that order, sends, checks the status and
 * leaves the body to ReadBody. The three handles sit in THandle objects, so they close in reverse
 * order on return and on a throw alike. Bad addresses, failed transfers, statuses outside 200 to
 * 299 and replies that are too long or too slow end in EHttpError. The client keeps no state
 * between calls.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <string>

#include "platform/Http.h"
#include "platform/WinText.h"

namespace plat {
namespace {

// The limits of the libcurl client: 5 s to connect, 10 s for the request, 1 MiB of body.
constexpr int kConnectTimeoutMs = 5000;
// Serves twice: as the limit of a single send or receive step, and as the deadline for the whole
// exchange that ReadBody checks.
constexpr int kTotalTimeoutMs = 10000;
constexpr std::size_t kMaxBodySize = 1 << 20;

// Sole owner of one WinHTTP handle; a copy would close it a second time, so copying is ruled out.
class THandle {
 public:
  explicit THandle(HINTERNET handle) : handle_(handle) {}
  ~THandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HINTERNET Get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// WinHTTP's own failures in words like the libcurl client's.
std::string Reason(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "Could not connect to server";
    case ERROR_WINHTTP_TIMEOUT:
      return "Timeout was reached";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "Could not resolve host";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "Connection was reset";
    default:
      return "system error " + std::to_string(error);
  }
}

// Takes the error of the last system call, so it must run directly after the call that failed,
// before another one can replace the code.
[[noreturn]] void Fail(const std::string& what) {
  const DWORD error = GetLastError();
  throw EHttpError(what + ": " + Reason(error));
}

// Asks twice: first without a buffer to learn the size in bytes, then for the text. A header that
// is absent leaves the size at 0 and gives an empty text.
std::wstring QueryText(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return {};
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  // The second call sets the size without the terminating zero. For "OK" it goes from 6 bytes to
  // 4, which leaves 2 characters.
  text.resize(size / sizeof(wchar_t));
  return text;
}

class WinHttpClient : public HttpClient {
 public:
  std::string Get(const HttpRequest& request) override {
    const std::wstring url = WideFromCp1252(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    // A length of -1 with a null pointer asks for a pointer into url itself. The parts are
    // therefore not zero-terminated and must be copied by length while url is alive.
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
      throw EHttpError("Not a valid address: " + request.url);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP) {
      throw EHttpError("Only http addresses are requested: " + request.url);
    }
    // A user name or password in the address is dropped: the request never authenticates.
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The extra part holds the query: "/a" and "?b=1" are requested together as "/a?b=1".
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";

    const THandle session(WinHttpOpen(WideFromCp1252(request.userAgent).c_str(),
                                      WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.Get() == nullptr) Fail("HTTP client could not be started");
    // The limits are for resolving, connecting, sending and receiving, each on its own. Many slow
    // steps could add up to far more, hence the separate deadline below.
    WinHttpSetTimeouts(session.Get(), kConnectTimeoutMs, kConnectTimeoutMs, kTotalTimeoutMs,
                       kTotalTimeoutMs);
    const THandle connection(WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
    if (connection.Get() == nullptr) Fail("Cannot reach " + request.url);
    const THandle handle(WinHttpOpenRequest(connection.Get(), L"GET", path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    if (handle.Get() == nullptr) Fail("Cannot request " + request.url);
    // These options belong to the request and must be set before it is sent.
    DWORD option = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
    WinHttpSetOption(handle.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &option, sizeof option);
    // A redirect is not followed; its 3xx status reaches the check below and is thrown like any
    // other failure.
    option = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(handle.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &option, sizeof option);
    option = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    WinHttpSetOption(handle.Get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &option, sizeof option);

    const std::wstring headers = L"Accept: " + WideFromCp1252(request.accept) +
                                 L"\r\nContent-Type: " + WideFromCp1252(request.contentType) +
                                 L"\r\n";
    // Taken before sending, so the time spent waiting for the headers counts against the body as
    // well.
    const ULONGLONG deadline = GetTickCount64() + kTotalTimeoutMs;
    if (!WinHttpSendRequest(handle.Get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(handle.Get(), nullptr)) {
      Fail("Cannot get " + request.url);
    }
    // Stays 0 if the status cannot be read, which the range check below rejects.
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(handle.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    if (status < 200 || status > 299) {
      // Builds a status line such as "HTTP/1.1 404 Not Found" as the whole message.
      const std::wstring line = QueryText(handle.Get(), WINHTTP_QUERY_VERSION) + L" " +
                                std::to_wstring(status) + L" " +
                                QueryText(handle.Get(), WINHTTP_QUERY_STATUS_TEXT);
      throw EHttpError(Cp1252FromWide(line));
    }
    return ReadBody(handle.Get(), request.url, deadline);
  }

 private:
  static std::string ReadBody(HINTERNET handle, const std::string& url, ULONGLONG deadline) {
    std::string body;
    char buffer[8192];
    for (;;) {
      // Looked at between reads only; a read in progress is bounded by the receive timeout
      // instead.
      if (GetTickCount64() > deadline) throw EHttpError("The reply of " + url + " timed out");
      DWORD got = 0;
      if (!WinHttpReadData(handle, buffer, sizeof buffer, &got)) Fail("Cannot read " + url);
      if (got == 0) return body;
      // Tested before appending, so the body never outgrows the limit: exactly 1048576 bytes pass,
      // one more throws.
      if (body.size() + got > kMaxBodySize)
        throw EHttpError("The reply of " + url + " is too large");
      body.append(buffer, got);
    }
  }
};

}  // namespace

std::unique_ptr<HttpClient> MakeWinHttpClient() { return std::make_unique<WinHttpClient>(); }

}  // namespace plat
