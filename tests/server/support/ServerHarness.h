#pragma once
// What the server tests stand on: a temporary program folder that is the current directory, the
// server running in this process on an ephemeral loopback port with a settings store in memory,
// a clock the test moves on and a source address it can pretend, and a client that keeps its
// session cookie: libcurl on POSIX (PosixClient.cpp), a plain one over the platform's sockets on
// Windows (WinClient.cpp), where no libcurl exists.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editors/MediaTypes.h"
#include "platform/MemoryRegistry.h"
#include "server/Http.h"
#include "server/VelaServer.h"

namespace vela::test {

// A fresh folder that is the current directory while the object lives.
class TProgramFolder {
 public:
  TProgramFolder();
  ~TProgramFolder();
  TProgramFolder(const TProgramFolder&) = delete;
  TProgramFolder& operator=(const TProgramFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, const std::string& bytes);

class TRunningServer {
 public:
  // Listens on 127.0.0.1, or on the address given ("0.0.0.0" for every interface).
  explicit TRunningServer(const std::string& listen = "127.0.0.1");
  ~TRunningServer();
  TRunningServer(const TRunningServer&) = delete;
  TRunningServer& operator=(const TRunningServer&) = delete;

  int Port() const { return port_; }
  std::string Url(const std::string& path) const;
  void SetText(const std::string& name, const std::string& value);
  void SetInteger(const std::string& name, std::uint32_t value);
  void Advance(std::chrono::seconds seconds) { offset_ += seconds.count(); }
  // Requests count as coming from this address; empty for the real peer.
  void PretendSource(const std::string& address);
  std::vector<std::string> LogLines();

 private:
  plat::MemoryRegistryStore store_;
  TMediaTypeCatalogue catalogue_;
  std::atomic<std::int64_t> offset_{0};
  std::mutex lock_;
  std::string source_;
  std::vector<std::string> log_;
  std::unique_ptr<VelaServer> server_;
  std::unique_ptr<HttpServer> http_;
  std::thread thread_;
  int port_ = 0;
};

struct TReply {
  long Status = 0;
  std::string Body;
  std::map<std::string, std::string> Headers;  // lower-case names
  std::string Header(const std::string& name) const;
};

class TClient {
 public:
  // Connects to 127.0.0.1, or to the host given.
  explicit TClient(int port, std::string host = "127.0.0.1");
  ~TClient();
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  // The path is sent exactly as written (no dot-segment clean-up).
  TReply Get(const std::string& path, const std::vector<std::string>& headers = {});
  TReply Head(const std::string& path);
  TReply Post(const std::string& path, const std::string& form,
              const std::vector<std::string>& headers = {});
  // Logs in through the form; true when a session cookie came back.
  bool LogIn(const std::string& name, const std::string& password);
  // The form token of the last page that had one.
  const std::string& Token() const { return token_; }
  const std::string& Cookie() const { return cookie_; }
  void SetCookie(const std::string& cookie) { cookie_ = cookie; }

 private:
  TReply Perform(const std::string& method, const std::string& path, const std::string& form,
                 const std::vector<std::string>& headers);
  // One exchange as the platform's client does it; Status -1 and the reason as Body on failure.
  TReply Transfer(const std::string& method, const std::string& path, const std::string& form,
                  const std::vector<std::string>& headers);
  void* handle_ = nullptr;
  int port_;
  std::string host_;
  std::string cookie_;
  std::string token_;
};

// An IPv4 address of this computer other than a loopback one; empty when it has none.
std::string NonLoopbackAddress();

// Form-encodes one field value.
std::string FormValue(const std::string& text);

}  // namespace vela::test
