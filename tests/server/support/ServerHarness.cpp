#include "server/support/ServerHarness.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "platform/Tcp.h"

namespace vela::test {
namespace {

constexpr const char* kSettingsPath = "Software\\Brookfern Software\\vela";

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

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

TProgramFolder::TProgramFolder() : previous_(std::filesystem::current_path()) {
  static std::atomic<int> counter = 0;
  path_ = std::filesystem::temp_directory_path() /
          ("vela_server_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
  std::filesystem::current_path(path_);
}

TProgramFolder::~TProgramFolder() {
  std::error_code error;
  std::filesystem::current_path(previous_, error);
  std::filesystem::remove_all(path_, error);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

TRunningServer::TRunningServer(const std::string& listen) {
  store_.CreateKey(plat::RegRoot::LocalMachine, kSettingsPath);
  SetText("PageHeading", "Test Server");
  SetInteger("LocalAdminOnly", 1);
  TServerOptions options;
  options.Clock = [this] {
    return std::chrono::steady_clock::now() + std::chrono::seconds(offset_);
  };
  options.SourceAddress = [this](const std::string& peer) {
    std::lock_guard guard(lock_);
    return source_.empty() ? peer : source_;
  };
  server_ = std::make_unique<VelaServer>(store_, "", catalogue_, options);
  http_ = std::make_unique<HttpServer>(
      std::make_unique<plat::TcpListener>(listen, 0),
      [this](const HttpRequest& request, HttpResponse& response) {
        server_->Handle(request, response);
      },
      [this](const std::string& line) {
        std::lock_guard guard(lock_);
        log_.push_back(line);
      });
  port_ = http_->Port();
  thread_ = std::thread([this] { http_->Run(); });
}

TRunningServer::~TRunningServer() {
  http_->Stop();
  thread_.join();
}

std::string TRunningServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void TRunningServer::SetText(const std::string& name, const std::string& value) {
  std::lock_guard guard(lock_);
  store_.WriteValue(plat::RegRoot::LocalMachine, kSettingsPath, name,
                    plat::RegValue::String(value));
}

void TRunningServer::SetInteger(const std::string& name, std::uint32_t value) {
  std::lock_guard guard(lock_);
  store_.WriteValue(plat::RegRoot::LocalMachine, kSettingsPath, name, plat::RegValue::DWord(value));
}

void TRunningServer::PretendSource(const std::string& address) {
  std::lock_guard guard(lock_);
  source_ = address;
}

std::vector<std::string> TRunningServer::LogLines() {
  std::lock_guard guard(lock_);
  return log_;
}

std::string TReply::Header(const std::string& name) const {
  const auto found = Headers.find(name);
  return found == Headers.end() ? std::string() : found->second;
}

TClient::TClient(int port, std::string host)
    : handle_(curl_easy_init()), port_(port), host_(std::move(host)) {}

TClient::~TClient() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

TReply TClient::Perform(const std::string& method, const std::string& path, const std::string& form,
                        const std::vector<std::string>& headers) {
  CURL* curl = static_cast<CURL*>(handle_);
  curl_easy_reset(curl);
  TReply reply;
  const std::string url = "http://" + host_ + ":" + std::to_string(port_) + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.Body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.Headers);
  if (method == "POST") {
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
  const std::string setCookie = reply.Header("set-cookie");
  if (!setCookie.empty()) {
    const std::string pair = setCookie.substr(0, setCookie.find(';'));
    cookie_ = pair.ends_with('=') ? std::string() : pair;
  }
  static const std::regex tokenField("name=\"token\" value=\"([0-9a-f]+)\"");
  std::smatch match;
  if (std::regex_search(reply.Body, match, tokenField)) token_ = match[1];
  return reply;
}

TReply TClient::Get(const std::string& path, const std::vector<std::string>& headers) {
  return Perform("GET", path, "", headers);
}

TReply TClient::Head(const std::string& path) { return Perform("HEAD", path, "", {}); }

TReply TClient::Post(const std::string& path, const std::string& form,
                     const std::vector<std::string>& headers) {
  return Perform("POST", path, form, headers);
}

bool TClient::LogIn(const std::string& name, const std::string& password) {
  cookie_.clear();
  const TReply reply =
      Post("/login", "name=" + FormValue(name) + "&password=" + FormValue(password));
  if (reply.Status != 303 || cookie_.empty()) return false;
  Get("/");  // picks up the form token
  if (token_.empty()) Get("/password");
  return true;
}

std::string NonLoopbackAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  std::string found;
  for (ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                sizeof text);
    if (!plat::IsLoopbackAddress(text)) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

std::string FormValue(const std::string& text) {
  std::string encoded;
  static const char* digits = "0123456789ABCDEF";
  for (const unsigned char c : text) {
    if (std::isalnum(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    }
  }
  return encoded;
}

}  // namespace vela::test
