#pragma once
// The Corvane server's pages and files: log-in and sessions, the share list, folder listings,
// pictures, players and downloads, decided by the wizard's settings and by the core database
// "velacore.db" in the current directory, both read again when they change. Handle is called on
// many connection threads at once.

#include <functional>
#include <memory>
#include <string>

#include "editors/MediaTypes.h"
#include "platform/Registry.h"
#include "server/CoreView.h"
#include "server/Http.h"
#include "server/Sessions.h"
#include "server/Settings.h"

namespace vela {

// The project version, which the package and every program show too.
inline constexpr const char* kServerVersion = VELA_VERSION;

struct TServerOptions {
  // The time for sessions and log-in slowing; the steady clock when empty.
  TClock Clock;
  // The address a request counts as coming from, given the connection's peer; the peer itself
  // when empty. Lets a test stand in for another computer.
  std::function<std::string(const std::string& peer)> SourceAddress;
};

class VelaServer {
 public:
  // The store and the catalogue are not owned and outlive the server; settingsFile is the file
  // to watch for changes of the store (empty: read the store on every request).
  VelaServer(plat::RegistryStore& store, std::string settingsFile,
             const TMediaTypeCatalogue& catalogue, TServerOptions options = {});

  void Handle(const HttpRequest& request, HttpResponse& response);
  TServerSettings Settings() { return *settings_.Current(); }

 private:
  struct Context;
  void Route(Context& context);
  void LoginPage(Context& context, int status, const std::string& message);
  void Login(Context& context);
  void Logout(Context& context);
  void PasswordPage(Context& context, int status, const std::string& message);
  void ChoosePassword(Context& context);
  void ShareList(Context& context);
  void ShareItem(Context& context, bool view);
  void FolderPage(Context& context, const TShareRow& share, const std::string& relative,
                  const std::string& folderPath);
  void ViewPage(Context& context, const TShareRow& share, const std::string& relative);
  void Graphic(Context& context);
  void ErrorPage(Context& context, int status, const std::string& message);
  void Page(Context& context, int status, const std::string& content);

  TSettingsSource settings_;
  const TMediaTypeCatalogue& catalogue_;
  TServerOptions options_;
  TCoreView core_;
  TSessionTable sessions_;
  TLoginThrottle throttle_;
};

// The Content-Type of a file by its name's extension; application/octet-stream when unknown.
std::string ContentTypeOf(const std::string& fileName);

// Fills a response with a file (or the part a Range asks for, or 304/416): validators, ranges.
void ServeFile(const HttpRequest& request, HttpResponse& response,
               std::shared_ptr<const plat::InputFile> file, const std::string& contentType);

}  // namespace vela
