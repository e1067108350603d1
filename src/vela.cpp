// Program entry of the Corvane server: reads the options, works in the program folder (where
// "velacore.db" lives), listens on the settings' port and serves until it is asked to stop
// (SIGTERM or SIGINT; on Windows Ctrl+C, Ctrl+Break or closing its console).
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "coredb/dbcore.h"
#include "editors/MediaTypes.h"
#include "platform/Output.h"
#include "platform/Process.h"
#include "platform/SystemRegistry.h"
#include "platform/Tcp.h"
#include "server/Http.h"
#include "server/VelaServer.h"

namespace {

// One flag shared by two users: plat::StopOnRequest gets it by reference and HttpServer::Run by
// address. At namespace scope it outlives the locals of main.
std::atomic<bool> stopRequested{false};

constexpr const char* kUsage =
    "Usage: vela [--port N] [--listen ADDRESS] [--folder DIR]\n"
    "The Corvane server: visitors log in from a browser and see, play and download the shares\n"
    "that the setup wizard prepared.\n"
    "\n"
    "  --port N          listen on port N instead of the settings' \"Port\"\n"
    "  --listen ADDRESS  listen on one address only (default: every interface)\n"
    "  --folder DIR      the program folder holding velacore.db (default: this program's)\n"
    "  --help            show this text\n"
    "  --version         show the version\n"
    "\n"
    "Settings come from the store the wizard writes (VELA_REGISTRY_DIR moves it; on Windows the\n"
    "registry). One line per request goes to standard output. SIGTERM or SIGINT stops the server\n"
    "(on Windows Ctrl+C, Ctrl+Break or closing its console).\n"
    "Exit codes: 0 stopped, 1 the port or the program folder cannot be used, 2 usage error.\n";

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// Keeps the trailing separator: "/opt/vela/vela" gives "/opt/vela/". A bare "vela" gives ".", the
// current directory.
std::string FolderOf(const std::string& path) {
  // Windows paths may use either separator.
  const auto slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

bool ParsePort(const std::string& text, int& port) {
  // Five characters at most keep std::stoi within int, so it cannot throw below; the digit test
  // refuses signs and blanks.
  if (text.empty() || text.size() > 5) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // The caller's port is overwritten even when the answer is false: "70000" stores 70000 and then
  // fails the range test. 0 passes.
  port = std::stoi(text);
  return port <= 65535;
}

}  // namespace

int main(int argc, char* argv[]) {
  plat::SetBinaryStandardOutput();  // "\n" on every platform, as the access log's lines
  const std::unique_ptr<plat::Process> process = plat::MakeProcess(argc, argv);
  const std::vector<std::string> arguments = process->Arguments();
  std::string folder = FolderOf(process->ExecutablePath());
  std::string listen;
  // -1 stands for "no --port given"; ParsePort cannot produce it, so an explicit 0 stays
  // distinguishable.
  int port = -1;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An option that needs a value but comes last matches no branch below and ends in the usage
    // error with exit code 2.
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--help" || argument == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (argument == "--version") {
      std::cout << "vela " << vela::kServerVersion << '\n';
      return 0;
    } else if (argument == "--port" && hasValue) {
      // The increment steps over the value, so the loop does not take it for an option, and the
      // message below quotes the value.
      if (!ParsePort(arguments[++i], port)) {
        std::cerr << "vela: '" << arguments[i] << "' is not a port number\n";
        return 2;
      }
    } else if (argument == "--listen" && hasValue) {
      listen = arguments[++i];
    } else if (argument == "--folder" && hasValue) {
      folder = arguments[++i];
    } else {
      std::cerr << "vela: unknown option '" << argument << "'\n" << kUsage;
      return 2;
    }
  }
  // Must come before the database is opened, because VelaDbCore is given no path. A relative
  // --folder is resolved against the directory the program was started in.
  if (!process->SetCurrentDirectory(folder)) {
    std::cerr << "vela: cannot work in the folder " << folder << '\n';
    return 1;
  }

  // The object lives only inside this block. A database that cannot be opened thus ends the
  // program with code 1 before any port is taken.
  try {
    vela::VelaDbCore core;  // makes velacore.db with the first administrator when it is missing
  } catch (const std::exception& error) {
    std::cerr << "vela: velacore.db: " << error.what() << '\n';
    return 1;
  }

  const std::unique_ptr<plat::RegistryStore> store = plat::MakeSystemRegistryStore();
  const vela::TMediaTypeCatalogue mediaTypes;  // built at start, released at the end
  vela::VelaServer server(*store, plat::SystemMachineSettingsFile(), mediaTypes);
  // The command line wins over the settings, which are asked only while port is still -1.
  if (port < 0) port = server.Settings().Port;

  std::unique_ptr<plat::TcpListener> listener;
  try {
    if (listen.empty()) {
      // Every interface of both IPv6 and IPv4; IPv4 alone where the system has no IPv6.
      try {
        listener = std::make_unique<plat::TcpListener>("::", port);
      } catch (const plat::ESocketError& error) {
        // A taken port is told from a missing IPv6 by the end of the message. It is rethrown to
        // the outer handler, since trying IPv4 alone would not answer the real problem.
        if (std::string(error.what()).ends_with("already in use")) throw;
        listener = std::make_unique<plat::TcpListener>("0.0.0.0", port);
      }
    } else {
      // An address that was asked for gets one attempt, with no fall back to another.
      listener = std::make_unique<plat::TcpListener>(listen, port);
    }
  } catch (const plat::ESocketError& error) {
    std::cerr << "vela: " << error.what() << '\n';
    return 1;
  }
  // The handler holds server by reference. Locals are destroyed in reverse order, so http is gone
  // before server, the media types and the store.
  vela::HttpServer http(
      std::move(listener),
      [&](const vela::HttpRequest& request, vela::HttpResponse& response) {
        server.Handle(request, response);
      },
      [](const std::string& line) { plat::WriteWhole(plat::kStandardOutput, line + '\n'); });
  plat::StopOnRequest(stopRequested);
  // std::endl flushes, so a program reading through a pipe sees the line at once, and it stays
  // ahead of the request lines, which bypass std::cout.
  std::cout << "vela: serving on port " << http.Port() << std::endl;
  // Blocks here until the flag is set; only then is the closing line printed.
  http.Run(&stopRequested);
  std::cout << "vela: stopped" << std::endl;
  return 0;
}
