// The Corvane server beside nginx on the same files, in the same run, over loopback: one 1 GiB
// file fetched whole over one kept-alive connection (throughput), and 10 000 files of 4 KiB each
// fetched once each with keep-alive over 1 and over 32 connections (requests per second). nginx
// (Debian's nginx-light, "scripts/deps bench") is started on a free loopback port with its usual
// settings for static files (sendfile, tcp_nopush, one worker per core, an access log) and serves
// the share's folder; the Corvane server serves it as a share open to a logged-in account, with
// its access log written to /dev/null. Both are fetched by the same small keep-alive client
// below. Ratio lines (Corvane / nginx) are computed from the medians of the repetitions.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "coredb/dbcore.h"
#include "editors/MediaTypes.h"
#include "platform/FileRegistry.h"
#include "platform/Output.h"
#include "platform/Tcp.h"
#include "server/Http.h"
#include "server/VelaServer.h"

// Builds a folder of test files, serves it from two HTTP servers and times the same client against
// each. main constructs a Bench, which writes the files, runs one server on a thread of this
// process and spawns nginx as a child process. The benchmark functions reach it through the global
// pointer and pick a Site by index, so the Bench has to live until the runs are over. Each timed
// fetch goes through Connection::Get, which throws on anything but a complete 200 answer.
// RatioReporter gathers the rates in a global map, from which main takes medians and prints the
// ratios at the end.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// MakeFiles writes this size in whole 1 MiB chunks (1024 of them), so a size that is not a
// multiple of 1 MiB would come out rounded up.
constexpr std::int64_t kLargeSize = std::int64_t{1} << 30;
constexpr int kSmallFiles = 10000;
constexpr std::size_t kSmallSize = 4096;

// --- A keep-alive HTTP/1.1 client on a plain socket ------------------------------------------

class Connection {
 public:
  // Throws when nothing listens on the port; StartNginx relies on this to find out whether nginx
  // is up.
  explicit Connection(int port) {
    handle_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(handle_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect");
    }
    // Without Nagle's algorithm a small request leaves at once instead of waiting for an earlier
    // segment's acknowledgement, which would distort the request rate.
    const int on = 1;
    ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~Connection() { ::close(handle_); }

  // Sends a GET and reads the whole answer; the body's length.
  std::int64_t Get(const std::string& path, const std::string& cookie) {
    // No Connection header is needed, since HTTP/1.1 keeps the connection open by default.
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!cookie.empty()) request += "Cookie: " + cookie + "\r\n";
    request += "\r\n";
    // MSG_NOSIGNAL turns a connection closed by the server into an error return; otherwise SIGPIPE
    // would end the whole run. A partial send counts as a failure too.
    if (::send(handle_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("cannot send");
    }
    // The head, then Content-Length bytes of body (part of which may have come with the head).
    std::size_t headEnd = std::string::npos;
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) Fill();
    const std::string head = pending_.substr(0, headEnd);
    // The 4 is the length of the blank-line separator; what stays in pending_ is the start of the
    // body.
    pending_.erase(0, headEnd + 4);
    if (head.compare(0, 12, "HTTP/1.1 200") != 0) throw std::runtime_error(head.substr(0, 40));
    const auto lengthAt = head.find("ength: ");  // Content-Length in either spelling
    if (lengthAt == std::string::npos) throw std::runtime_error("no length");
    // Skips the 7 characters of the searched text; stoll stops at the carriage return after the
    // digits.
    const std::int64_t length = std::stoll(head.substr(lengthAt + 7));
    // Only one request is outstanding at a time, so whatever is pending belongs to this body. With
    // a length of 4096 and 1000 bytes already here, 3096 are left to receive.
    std::int64_t left = length - static_cast<std::int64_t>(pending_.size());
    pending_.clear();
    // The body is counted and overwritten, not kept. Asking for no more than is left keeps the
    // loop from reading past this answer.
    while (left > 0) {
      const ssize_t got =
          ::recv(handle_, buffer_.data(),
                 static_cast<std::size_t>(std::min<std::int64_t>(left, kBuffer)), 0);
      if (got <= 0) throw std::runtime_error("connection ended");
      left -= got;
    }
    if (left < 0) throw std::runtime_error("too many bytes");
    return length;
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 20;
  // Appends up to 64 KiB to pending_ while Get looks for the end of the head. An orderly close (0)
  // and an error (-1) both throw, so Get's loop cannot spin on a dead connection.
  void Fill() {
    const ssize_t got = ::recv(handle_, buffer_.data(), 65536, 0);
    if (got <= 0) throw std::runtime_error("connection ended");
    pending_.append(buffer_.data(), static_cast<std::size_t>(got));
  }
  int handle_ = -1;
  std::string pending_;
  std::vector<char> buffer_ = std::vector<char>(kBuffer);
};

// --- The two servers over one folder ---------------------------------------------------------

struct Site {
  int port = 0;
  std::string prefix;  // the path of the folder's files
  // Empty for nginx, in which case Get sends no Cookie header.
  std::string cookie;
};

class Bench {
 public:
  // The files come first because both servers serve them; they are complete and closed before
  // either server starts.
  Bench() {
    folder_ = fs::temp_directory_path() / ("vela_server_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder_ / "media" / "small");
    MakeFiles();
    StartVela();
    StartNginx();
  }
  ~Bench() {
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    // SIGQUIT asks nginx for a graceful stop, and waitpid then reaps it.
    if (nginx_ > 0) {
      ::kill(nginx_, SIGQUIT);
      ::waitpid(nginx_, nullptr, 0);
    }
    if (http_) {
      // Stop has to come before join, because the thread is inside Run until the server is told to
      // end.
      http_->Stop();
      thread_.join();
    }
    // Leaves the temporary folder before it is deleted. The error_code form of remove_all reports
    // a failure without throwing out of the destructor.
    fs::current_path(previous_);
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  Site vela, nginx;

 private:
  void MakeFiles() {
    std::vector<char> chunk(1 << 20);
    // A repeating pattern of 251 different byte values: 0, 131, 11 (262 - 251), and so on.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 % 251);
    std::ofstream large(folder_ / "media" / "large.mov", std::ios::binary);
    for (std::int64_t done = 0; done < kLargeSize;
         done += static_cast<std::int64_t>(chunk.size())) {
      large.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    // The start shifts by i % 1000, so file 1234 begins at byte 234 of the chunk. The furthest
    // read ends at 999 + 4096 = 5095, well inside the 1 MiB chunk.
    for (int i = 0; i < kSmallFiles; ++i) {
      std::ofstream(folder_ / "media" / "small" / ("f" + std::to_string(i) + ".jpg"),
                    std::ios::binary)
          .write(chunk.data() + i % 1000, kSmallSize);
    }
  }

  void StartVela() {
    previous_ = fs::current_path();
    fs::current_path(folder_);
    {
      // The account and the share are stored through a short-lived core, which is gone before the
      // server is created.
      vela::VelaDbCore core;
      core.AddUser("bench", "benchpass", "", false, true, false, false, false, false, 0, "");
      core.AddShare("Media", (folder_ / "media").string(), "*.*", false);
    }
    // Opened before the server's log callback can use it; O_CLOEXEC keeps the descriptor out of
    // the nginx child.
    log_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // The settings store as the program has it: a file, watched for changes.
    store_ = std::make_unique<plat::FileRegistryStore>(plat::RegistryLocation{
        (folder_ / "HKEY_LOCAL_MACHINE.reg").string(), (folder_ / "HKEY_CURRENT_USER.reg").string(),
        (folder_ / "autostart").string()});
    server_ =
        std::make_unique<vela::VelaServer>(*store_, store_->Location().machineFile, catalogue_);
    http_ = std::make_unique<vela::HttpServer>(
        std::make_unique<plat::TcpListener>("127.0.0.1", 0),
        [this](const vela::HttpRequest& request, vela::HttpResponse& response) {
          server_->Handle(request, response);
        },
        [this](const std::string& line) { plat::WriteWhole(log_, line + '\n'); });
    // Port 0 above lets the system choose a free port, so the real number is asked for here.
    vela.port = http_->Port();
    thread_ = std::thread([this] { http_->Run(); });
    // Log in once, as a visitor's browser does, and keep the cookie.
    vela::HttpRequest login;
    // The login calls the handler directly instead of going over a socket, so the peer address has
    // to be filled in by hand.
    login.method = "POST";
    login.target = "/login";
    login.body = "name=bench&password=benchpass";
    login.peerAddress = "127.0.0.1";
    vela::HttpResponse response;
    server_->Handle(login, response);
    for (const auto& [name, value] : response.headers) {
      // Keeps only the name=value part: "a=b; Path=/" gives "a=b", the form a Cookie header wants.
      if (name == "Set-Cookie") vela.cookie = value.substr(0, value.find(';'));
    }
    if (vela.cookie.empty()) throw std::runtime_error("the bench account cannot log in");
    vela.prefix = "/share/1/";
  }

  void StartNginx() {
    int port = 0;
    {
      // The inner block ends the probe listener's life, so that nginx can bind the port it was
      // given.
      plat::TcpListener probe("127.0.0.1", 0);
      port = probe.Port();
    }
    const fs::path config = folder_ / "nginx.conf";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // nginx reads it. With "daemon off" the spawned process stays the master, making nginx_ the
    // right pid to signal and wait for. The keepalive_requests limit must exceed the 10 000
    // requests one connection may make, or nginx would close it midway and Get would throw.
    // Started as root, nginx would otherwise hand its workers to an unprivileged user.
    std::ofstream(config)
        << (::geteuid() == 0 ? "user root;\n" : "")
        << "daemon off;\nworker_processes auto;\nerror_log stderr error;\n"
           "pid "
        << (folder_ / "nginx.pid").string()
        << ";\nevents { worker_connections 1024; }\nhttp {\n"
           "  access_log /dev/null;\n  sendfile on;\n  tcp_nopush on;\n"
           "  keepalive_requests 100000;\n  default_type application/octet-stream;\n"
           "  client_body_temp_path "
        << folder_.string() << ";\n  proxy_temp_path " << folder_.string()
        << ";\n  fastcgi_temp_path " << folder_.string() << ";\n  uwsgi_temp_path "
        << folder_.string() << ";\n  scgi_temp_path " << folder_.string()
        << ";\n  server {\n    listen 127.0.0.1:" << port << ";\n    root "
        << (folder_ / "media").string() << ";\n  }\n}\n";
    // argv needs writable character pointers, hence named strings that outlive the spawn call.
    std::string program = "/usr/sbin/nginx", flag = "-c", configText = config.string(),
                prefixFlag = "-p", prefix = folder_.string() + "/";
    char* argv[] = {program.data(), prefixFlag.data(), prefix.data(),
                    flag.data(),    configText.data(), nullptr};
    if (::posix_spawn(&nginx_, argv[0], nullptr, nullptr, argv, environ) != 0) {
      throw std::runtime_error("nginx cannot be started: run scripts/deps bench");
    }
    nginx.port = port;
    nginx.prefix = "/";
    // A successful spawn does not mean nginx is listening yet, so connecting is tried up to 100
    // times, 50 ms apart, about 5 seconds in all.
    for (int attempt = 0; attempt < 100; ++attempt) {
      try {
        Connection probe(port);
        return;
      } catch (const std::exception&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    throw std::runtime_error("nginx did not start");
  }

  fs::path folder_, previous_;
  // Members are destroyed in reverse order, so http_ goes before the server_ its callback uses,
  // and server_ before store_.
  std::unique_ptr<plat::FileRegistryStore> store_;
  vela::TMediaTypeCatalogue catalogue_;
  std::unique_ptr<vela::VelaServer> server_;
  std::unique_ptr<vela::HttpServer> http_;
  std::thread thread_;
  int log_ = -1;  // as the program writes its standard output
  pid_t nginx_ = -1;
};

Bench* bench = nullptr;
std::map<std::string, std::vector<double>> rates;  // per benchmark name, one per repetition

// The index must mean the same here and in NameOf, since main registers the name from one and the
// benchmark fetches from the other.
const Site& SiteOf(int which) { return which == 0 ? bench->vela : bench->nginx; }
const char* NameOf(int which) { return which == 0 ? "corvane" : "nginx"; }

void LargeFile(benchmark::State& state) {
  const Site& site = SiteOf(static_cast<int>(state.range(0)));
  // Connected before the timed loop, so only the transfer is measured.
  Connection connection(site.port);
  std::int64_t bytes = 0;
  for (auto _ : state) bytes += connection.Get(site.prefix + "large.mov", site.cookie);
  state.SetBytesProcessed(bytes);
}

void SmallFiles(benchmark::State& state) {
  const Site& site = SiteOf(static_cast<int>(state.range(0)));
  const int connections = static_cast<int>(state.range(1));
  for (auto _ : state) {
    // A shared counter hands out file numbers, so each file is fetched once whichever thread is
    // faster. Every thread takes one number past the end before stopping: with 32 connections the
    // counter finishes at 10 032.
    std::atomic<int> next{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
      clients.emplace_back([&] {
        Connection connection(site.port);
        for (int file = next++; file < kSmallFiles; file = next++) {
          connection.Get(site.prefix + "small/f" + std::to_string(file) + ".jpg", site.cookie);
        }
      });
    }
    // The iteration lasts until the slowest client is done, and the threads use locals of this
    // loop body by reference. Starting the threads and connecting are part of the measured time.
    for (auto& client : clients) client.join();
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}

// Keeps each repetition's rate, for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Repetitions also yield aggregate rows such as mean and median; counting those would mix
      // them in with the real measurements.
      if (run.run_type != Run::RT_Iteration) continue;
      const auto bytes = run.counters.find("bytes_per_second");
      const auto items = run.counters.find("items_per_second");
      double rate = 0;
      // LargeFile sets only the byte rate and SmallFiles only the item rate, so one of the two
      // applies.
      if (bytes != run.counters.end()) rate = bytes->second.value;
      if (items != run.counters.end()) rate = items->second.value;
      // function_name is the name as registered, without the argument and repetition suffixes, and
      // so matches the names main looks up.
      rates[run.run_name.function_name].push_back(rate);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Three repetitions give the middle one, index 1; an even count gives the upper of the two
  // middle values.
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Bench setup;
  bench = &setup;
  for (int which = 0; which < 2; ++which) {
    benchmark::RegisterBenchmark((std::string("LargeFile1GiB/") + NameOf(which)).c_str(), LargeFile)
        ->Args({which})
        ->Iterations(1)
        ->Repetitions(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  // Real time is needed here because the main thread mostly waits in join, so its own CPU time
  // would say little about the rate.
  for (const int connections : {1, 32}) {
    for (int which = 0; which < 2; ++which) {
      benchmark::RegisterBenchmark((std::string("SmallFiles10000/") + NameOf(which) +
                                    "/connections:" + std::to_string(connections))
                                       .c_str(),
                                   SmallFiles)
          ->Args({which, connections})
          ->Iterations(1)
          ->Repetitions(3)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ratio = [](const std::string& what, const std::string& ours, const std::string& theirs,
                  const char* unit, double scale) {
    const double a = Median(rates[ours]), b = Median(rates[theirs]);
    // A benchmark left out by a command-line filter has no rates and a median of 0; its line is
    // skipped, which also avoids dividing by zero.
    if (a == 0 || b == 0) return;
    std::printf("%-32s corvane %10.1f %s   nginx %10.1f %s   ratio %.2f\n", what.c_str(), a / scale,
                unit, b / scale, unit, a / b);
  };
  std::printf("\nMedians of the repetitions (corvane / nginx):\n");
  // The names must equal the registered ones exactly. The scale turns bytes into MiB, so 2 147 483
  // 648 bytes per second print as 2048.0; a ratio above 1 means corvane was faster.
  ratio("one 1 GiB file", "LargeFile1GiB/corvane", "LargeFile1GiB/nginx", "MiB/s", 1 << 20);
  ratio("10000 small files, 1 conn.", "SmallFiles10000/corvane/connections:1",
        "SmallFiles10000/nginx/connections:1", "req/s", 1);
  ratio("10000 small files, 32 conn.", "SmallFiles10000/corvane/connections:32",
        "SmallFiles10000/nginx/connections:32", "req/s", 1);
  benchmark::Shutdown();
  return 0;
}
