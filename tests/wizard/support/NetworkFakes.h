#pragma once
// Scripted stand-ins for the host-name lookup, the HTTP client and the shell, for the tests of
// the wizard window's address page and links.

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Http.h"
#include "platform/Network.h"
#include "platform/Shell.h"

namespace vela::testing {

class FakeResolver : public plat::HostResolver {
 public:
  std::string HostName() override { return hostName; }
  std::vector<plat::IPv4Address> LookupIPv4(const std::string& host) override {
    lookedUp.push_back(host);
    auto found = entries.find(host);
    return found == entries.end() ? std::vector<plat::IPv4Address>{} : found->second;
  }
  std::optional<plat::IPv4Address> DefaultRouteAddress() override { return defaultRoute; }

  std::string hostName = "mediabox";
  std::map<std::string, std::vector<plat::IPv4Address>> entries;
  std::optional<plat::IPv4Address> defaultRoute;
  std::vector<std::string> lookedUp;
};

// Answers every request through `reply`; without one it fails as an unreachable host would.
class FakeHttpClient : public plat::HttpClient {
 public:
  std::string Get(const plat::HttpRequest& request) override {
    requests.push_back(request);
    if (!reply) throw plat::EHttpError("Could not resolve host");
    return reply(request);
  }

  std::function<std::string(const plat::HttpRequest&)> reply;
  std::vector<plat::HttpRequest> requests;
};

struct StartedProgram {
  std::string path;
  std::string workingDirectory;
};

class FakeShell : public plat::Shell {
 public:
  void OpenAddress(const std::string& address) override { opened.push_back(address); }
  void StartProgram(const std::string& path, const std::string& workingDirectory) override {
    started.push_back({path, workingDirectory});
    if (onStart) onStart();
  }

  std::vector<std::string> opened;
  std::vector<StartedProgram> started;
  std::function<void()> onStart;  // runs at the start, e.g. to fail it
};

}  // namespace vela::testing
