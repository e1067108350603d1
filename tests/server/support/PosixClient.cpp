/*
 * Carries the tests' HTTP requests over libcurl and finds an address of this computer for the
 * tests that need a non-loopback source. A TClient keeps one curl handle for life; each Transfer
 * resets it, sets up the request, adds the remembered cookie by hand and lets two callbacks fill a
 * TReply. Redirects are not followed, so tests see the 303 itself.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "platform/Tcp.h"
#include "server/support/ServerHarness.h"

// The tests' client on POSIX: libcurl, a real HTTP client independent of the server.
namespace vela::test {
namespace {

// Called once per arriving piece, so it appends. Returning any other count makes libcurl abort the
// transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Gets one line per call. The status line and the closing blank line have no colon and are
// skipped. Names are lowercased for lookup, and a repeated header keeps its last value.
std::size_t CollectHeader(char* data, std::size_t size, std::size_t count, void* target) {
  std::string line(data, size * count);
  auto& headers = *static_cast<std::map<std::string, std::string>*>(target);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    headers[name] = value;
  }
  return size * count;
}

}  // namespace

TClient::TClient(int port, std::string host)
    : handle_(curl_easy_init()), port_(port), host_(std::move(host)) {}

TClient::~TClient() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

TReply TClient::Transfer(const std::string& method, const std::string& path,
                         const std::string& form, const std::vector<std::string>& headers) {
  CURL* curl = static_cast<CURL*>(handle_);
  // Clears the options of the previous request, so a GET after a HEAD or POST is a GET again; open
  // connections are kept.
  curl_easy_reset(curl);
  TReply reply;
  const std::string url = "http://" + host_ + ":" + std::to_string(port_) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Otherwise libcurl would resolve /../ itself and the server would never see those paths.
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.Body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.Headers);
  if (method == "POST") {
    // libcurl keeps only the pointer, so form must outlive the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, form.c_str());
  } else if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  }
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  if (!cookie_.empty()) list = curl_slist_append(list, ("Cookie: " + cookie_).c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  const CURLcode result = curl_easy_perform(curl);
  curl_slist_free_all(list);
  if (result != CURLE_OK) {
    reply.Status = -1;
    reply.Body = curl_easy_strerror(result);
    return reply;
  }
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.Status);
  return reply;
}

std::string NonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    // An interface can have no address at all, so the null test comes first.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                sizeof text);
    if (!plat::IsLoopbackAddress(text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace vela::test
