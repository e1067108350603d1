/*
 * Runs the server under test on a thread of this process and holds the part of the client that
 * does not depend on the platform. A request goes from Perform through Transfer to http_ on that
 * thread, which hands it to server_; Perform then keeps the session cookie and the form token from
 * the reply for later calls. The test's thread and the server's callbacks share the pretended
 * source and the log under lock_, while the clock offset is atomic and needs no lock.
 */
#include "server/support/ServerHarness.h"

#include <fstream>
#include <regex>

#include "common/TestPlatform.h"

namespace vela::test {
namespace {

constexpr const char* kSettingsPath = "Software\\Brookfern Software\\vela";

}  // namespace

TProgramFolder::TProgramFolder() : previous_(std::filesystem::current_path()) {
  path_ = testplatform::MakeTempFolder("vela_server");
  std::filesystem::current_path(path_);
}

TProgramFolder::~TProgramFolder() {
  std::error_code error;
  // Leaves the folder before deleting it, since Windows refuses to remove a process's current
  // directory. The error_code overloads keep filesystem exceptions from escaping the destructor.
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
  // After Advance by 3600 seconds the server sees an hour gone at once; the steady clock runs on
  // underneath.
  options.Clock = [this] {
    return std::chrono::steady_clock::now() + std::chrono::seconds(offset_);
  };
  options.SourceAddress = [this](const std::string& peer) {
    std::lock_guard guard(lock_);
    return source_.empty() ? peer : source_;
  };
  server_ = std::make_unique<VelaServer>(store_, "", catalogue_, options);
  // Port 0 lets the system choose a free port, and Port() tells which one it was.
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
  // Run has to return before join can, so Stop comes first; a std::thread destroyed while still
  // joinable would end the process.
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

TReply TClient::Perform(const std::string& method, const std::string& path, const std::string& form,
                        const std::vector<std::string>& headers) {
  TReply reply = Transfer(method, path, form, headers);
  // A failed transfer leaves the stored cookie and token as they were.
  if (reply.Status < 0) return reply;
  const std::string setCookie = reply.Header("set-cookie");
  if (!setCookie.empty()) {
    // Keeps the pair without its attributes: "id=7f; Path=/" gives "id=7f". An empty value, as in
    // "id=; Path=/", drops the stored cookie.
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
  // With the old cookie gone, a filled cookie_ after Post can only come from this reply.
  cookie_.clear();
  const TReply reply =
      Post("/login", "name=" + FormValue(name) + "&password=" + FormValue(password));
  if (reply.Status != 303 || cookie_.empty()) return false;
  Get("/");  // picks up the form token
  if (token_.empty()) Get("/password");
  return true;
}

std::string FormValue(const std::string& text) {
  std::string encoded;
  static const char* digits = "0123456789ABCDEF";
  // "a b" becomes "a%20b". Unsigned char keeps bytes above 127 valid for isalnum and for the
  // shift.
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
