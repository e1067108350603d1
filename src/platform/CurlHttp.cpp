/*
 * Fetches a page over plain HTTP with libcurl, without proxy, redirects or login. Each Get uses a
 * fresh easy handle and a Reply on its stack, which curl fills through OnBody and OnHeader while
 * curl_easy_perform runs. Get then turns an oversized body, a transfer error or a status outside
 * 200 to 299 into EHttpError, in that order, and otherwise returns the body. CurlHandle frees the
 * handle and the header list on every way out.
 */
#include <curl/curl.h>

#include <mutex>

#include "platform/Http.h"

namespace plat {
namespace {

constexpr long kConnectTimeoutMs = 5000;
// Covers the whole transfer, connecting included: a connection that takes 4 s leaves 6 s for the
// reply.
constexpr long kTotalTimeoutMs = 10000;
// The reply is one address; a body beyond this is no answer of the address page.
constexpr std::size_t kMaxBodySize = 1 << 20;

struct Reply {
  std::string body;
  std::string statusLine;
  bool tooLarge = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto* reply = static_cast<Reply*>(context);
  const std::size_t bytes = size * count;
  // Tested before appending, so the body never grows past 1048576 bytes; a body of exactly that
  // size still passes.
  if (reply->body.size() + bytes > kMaxBodySize) {
    reply->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  reply->body.append(data, bytes);
  return bytes;
}

std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto* reply = static_cast<Reply*>(context);
  // curl hands over one header line at a time without a terminating zero, so the length must be
  // given.
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response (after a 100 Continue, say) starts again.
    reply->statusLine = line.substr(0, line.find_last_not_of("\r\n") + 1);
  }
  return size * count;
}

struct CurlHandle {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    curl_slist_free_all(headers);
    if (handle != nullptr) curl_easy_cleanup(handle);
  }
};

// The address without any user name or password in it: the request never authenticates.
std::string WithoutLogin(const std::string& url) {
  CURLU* parts = curl_url();
  if (parts == nullptr) throw EHttpError("HTTP client could not be started");
  std::string result = url;
  if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    // A null value removes the part, so "u:p@host/x" becomes "host/x".
    curl_url_set(parts, CURLUPART_USER, nullptr, 0);
    curl_url_set(parts, CURLUPART_PASSWORD, nullptr, 0);
    char* cleaned = nullptr;
    if (curl_url_get(parts, CURLUPART_URL, &cleaned, 0) == CURLUE_OK) result = cleaned;
    curl_free(cleaned);
  }
  curl_url_cleanup(parts);
  return result;
}

class CurlHttpClient : public HttpClient {
 public:
  CurlHttpClient() {
    static std::once_flag initialized;
    // The global set-up has to happen once per process and before the first easy handle; doing it
    // in the constructor puts it ahead of any Get.
    std::call_once(initialized, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  std::string Get(const HttpRequest& request) override {
    CurlHandle curl;
    if (curl.handle == nullptr) throw EHttpError("HTTP client could not be started");
    Reply reply;
    char errorText[CURL_ERROR_SIZE] = {};
    curl.headers = curl_slist_append(curl.headers, ("Accept: " + request.accept).c_str());
    curl.headers =
        curl_slist_append(curl.headers, ("Content-Type: " + request.contentType).c_str());

    const std::string url = WithoutLogin(request.url);
    curl_easy_setopt(curl.handle, CURLOPT_URL, url.c_str());
    // An address of any other scheme, https included, fails in curl_easy_perform.
    curl_easy_setopt(curl.handle, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl.handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_HTTPHEADER, curl.headers);
    curl_easy_setopt(curl.handle, CURLOPT_USERAGENT, request.userAgent.c_str());
    // An empty proxy name also overrides proxy environment variables such as http_proxy.
    curl_easy_setopt(curl.handle, CURLOPT_PROXY, "");
    curl_easy_setopt(curl.handle, CURLOPT_NOPROXY, "*");
    // A redirect such as 302 is not followed and so fails the status test below.
    curl_easy_setopt(curl.handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl.handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl.handle, CURLOPT_TIMEOUT_MS, kTotalTimeoutMs);
    curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(curl.handle, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl.handle, CURLOPT_HEADERDATA, &reply);

    const CURLcode result = curl_easy_perform(curl.handle);
    // Has to come before the general test: the aborted write sets result too, but with a less
    // telling message.
    if (reply.tooLarge) throw EHttpError("The reply of " + request.url + " is too large");
    if (result != CURLE_OK) {
      throw EHttpError(errorText[0] != '\0' ? std::string(errorText)
                                            : std::string(curl_easy_strerror(result)));
    }
    long status = 0;
    curl_easy_getinfo(curl.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      throw EHttpError(reply.statusLine.empty() ? "HTTP status " + std::to_string(status)
                                                : reply.statusLine);
    }
    return reply.body;
  }
};

}  // namespace

std::unique_ptr<HttpClient> MakeCurlHttpClient() { return std::make_unique<CurlHttpClient>(); }

}  // namespace plat
