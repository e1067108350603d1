/*
 * Serves HTTP over TCP, with one detached thread for each accepted connection. Run accepts and
 * registers connections, Serve parses the requests of one connection in turn, and Respond calls
 * the handler, sends the answer and logs it; its result decides whether the connection goes on.
 * The connection threads use the server object, so Run shuts down the live connections and waits
 * for the last thread to sign off before it returns. The free functions decode, encode and format
 * the texts that requests and responses are made of.
 */
#include "server/Http.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

namespace vela {
namespace {

namespace http = boost::beast::http;

constexpr int kAcceptPollMs = 200;        // how soon Run notices a stop
constexpr int kIdleTimeoutMs = 30000;     // a kept-alive connection waiting for its next request
constexpr int kRequestTimeoutMs = 15000;  // each wait for more of a request that has begun
constexpr int kSendTimeoutMs = 60000;     // each wait for room to send
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024;  // forms only
// Each connection has its own thread, so this bounds the serving threads too.
constexpr std::size_t kMaxConnections = 512;
constexpr std::size_t kSmallFile = 64 * 1024;  // sent from memory with its header in one piece

// The casts are needed because std::tolower is undefined for negative values, which a plain char
// above 0x7f may have.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The current HTTP date, formatted once a second per thread.
const std::string& CurrentHttpDate() {
  // Being thread_local, the text needs no lock; the returned reference holds its value until this
  // thread calls again in a later second.
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  const std::int64_t now = std::time(nullptr);
  if (now != second) {
    second = now;
    text = HttpDate(now);
  }
  return text;
}

// Control characters and quotes of a logged text as \xNN, so a request cannot forge log lines.
std::string LogSafe(const std::string& text) {
  std::string safe;
  for (const unsigned char c : text) {
    // The backslash is escaped as well, so an escape written here cannot be confused with the same
    // characters in the request. Bytes from 0x80 up pass unchanged.
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      // Four characters, such as \x0a for a line feed, and the closing null.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      safe += escaped;
    } else {
      safe += static_cast<char>(c);
    }
  }
  return safe;
}

// The local time of a log line, formatted once a second per thread (the conversion takes a
// process-wide lock).
const std::string& LogTime() {
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != second) {
    second = now;
    std::tm local{};
    ::localtime_r(&now, &local);
    char formatted[40];
    std::strftime(formatted, sizeof formatted, "%d/%b/%Y:%H:%M:%S %z", &local);
    text = formatted;
  }
  return text;
}

}  // namespace

// The first match wins; a missing header and an empty one both give an empty text.
std::string HttpRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return {};
}

// Without a question mark find gives npos and substr takes the whole target. "/a/b?x=1" gives
// "/a/b", still percent-encoded.
std::string HttpRequest::Path() const { return target.substr(0, target.find('?')); }

std::string HttpRequest::Query() const {
  const auto mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

void HttpResponse::SetHeader(const std::string& name, const std::string& value) {
  for (auto& [key, existing] : headers) {
    if (SameName(key, name)) {
      existing = value;
      return;
    }
  }
  headers.emplace_back(name, value);
}

const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

// Returns false at a broken escape, and decoded then holds only the part before it. "%41" gives 4
// * 16 + 1 = 65, the letter A; "%4" fails because a digit is missing. A plus sign means a space in
// forms only; in a path it stands for itself.
bool PercentDecode(const std::string& text, bool form, std::string& decoded) {
  decoded.clear();
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (form && text[i] == '+') {
      decoded += ' ';
    } else {
      decoded += text[i];
    }
  }
  return true;
}

// Works byte by byte and leaves the slash alone, so the path keeps its segments. A space, 0x20,
// becomes "%20": the high four bits pick the 2, the low four the 0.
std::string PercentEncodePath(const std::string& path) {
  static const char* digits = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    }
  }
  return encoded;
}

// Splits before decoding, so an encoded "%26" or "%3D" stays part of its value. "a=1&b=x+y" gives
// a with "1" and b with "x y". A piece without an equals sign gets an empty value; an empty piece
// or one with a broken escape is dropped and the rest is kept.
std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::size_t start = 0;
  // A start equal to the size is still allowed: it is the empty piece after a final "&". The last
  // piece sets start one past the size, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    const auto equals = piece.find('=');
    std::string name, value;
    if (!piece.empty() && PercentDecode(piece.substr(0, equals), true, name) &&
        (equals == std::string::npos || PercentDecode(piece.substr(equals + 1), true, value))) {
      fields.emplace_back(name, value);
    }
    start = end + 1;
  }
  return fields;
}

// Names are compared exactly, and the first of several equal ones wins. A missing field looks the
// same as an empty one.
std::string FormField(const std::vector<std::pair<std::string, std::string>>& fields,
                      const std::string& name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return {};
}

std::string HttpDate(std::int64_t unixSeconds) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  // The names are spelled out here because HTTP wants them in English, whatever the locale.
  // HttpDate(0) gives "Thu, 01 Jan 1970 00:00:00 GMT".
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday],
                utc.tm_mday, months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                utc.tm_sec);
  return text;
}

// The register of connections being served. lock guards live, and ended is signalled at each
// removal. The raw pointers stay valid because each thread holds a shared pointer until it has
// removed its entry.
struct HttpServer::Connections {
  std::mutex lock;
  std::condition_variable ended;
  std::set<plat::TcpConnection*> live;
};

HttpServer::HttpServer(std::unique_ptr<plat::TcpListener> listener, Handler handler, LogLine log)
    : listener_(std::move(listener)),
      handler_(std::move(handler)),
      log_(std::move(log)),
      connections_(std::make_unique<Connections>()) {}

// Defined here because destroying connections_ needs the complete type. It waits for no thread, so
// Run must have returned first.
HttpServer::~HttpServer() = default;

// Blocks until a stop is requested through stopping_ or the optional stopFlag, and then until
// every connection has ended.
void HttpServer::Run(const std::atomic<bool>* stopFlag) {
  auto stopRequested = [&] {
    return stopping_.load() || (stopFlag != nullptr && stopFlag->load());
  };
  while (!stopRequested()) {
    std::shared_ptr<plat::TcpConnection> connection = listener_->Accept(kAcceptPollMs);
    if (!connection) continue;
    std::unique_lock guard(connections_->lock);
    if (connections_->live.size() >= kMaxConnections) {
      // The lock is released before sending, so a slow visitor does not hold up threads that want
      // to sign off. The send runs on the accepting thread, hence its short timeout.
      guard.unlock();
      static const std::string busy =
          "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      connection->Send(busy.data(), busy.size(), 1000);
      continue;
    }
    // Registered before the thread starts, so the thread's own removal cannot come first.
    connections_->live.insert(connection.get());
    guard.unlock();
    std::thread([this, connection] {
      Serve(*connection);
      // Notifying under the lock keeps Run from returning, and its caller from destroying the
      // server, while this thread still uses ended.
      std::lock_guard ending(connections_->lock);
      connections_->live.erase(connection.get());
      connections_->ended.notify_all();
    }).detach();
  }
  // The connection threads watch stopping_ only, so a stop that came through stopFlag is passed on
  // here.
  stopping_ = true;
  std::unique_lock guard(connections_->lock);
  // With the lock held no thread can remove and free its connection during this loop. The wait
  // below releases the lock, which lets them do so.
  for (auto* connection : connections_->live) connection->Shutdown();
  connections_->ended.wait(guard, [&] { return connections_->live.empty(); });
}

void HttpServer::Serve(plat::TcpConnection& connection) {
  std::string pending;  // bytes received and not parsed yet (a pipelined next request)
  char chunk[16 * 1024];
  while (!stopping_) {
    // A parser handles a single message, so each request gets a new one, while pending carries
    // over the bytes that came after the previous request.
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);
    // Without this, put would stop after the header even when body bytes are already there.
    parser.eager(true);
    bool needMore = pending.empty();
    // Left-over bytes mean the next request has begun, so its first wait has the shorter request
    // timeout, not the idle one.
    bool started = !pending.empty();
    while (!parser.is_done()) {
      if (needMore) {
        const std::size_t got =
            connection.Receive(chunk, sizeof chunk, started ? kRequestTimeoutMs : kIdleTimeoutMs);
        if (got == 0 || stopping_) return;
        pending.append(chunk, got);
        started = true;
      }
      boost::beast::error_code error;
      const std::size_t used =
          parser.put(boost::asio::buffer(pending.data(), pending.size()), error);
      // Only the bytes the parser took are removed. On need_more the rest stays in front, and the
      // next chunk is appended to it, so the parser sees an unfinished line in one piece.
      pending.erase(0, used);
      if (error == http::error::need_more) {
        needMore = true;
        continue;
      }
      if (error) {
        // After a parse error the start of the next request is unknown, so the connection ends
        // with this reply. There is no complete request to log, hence the "-" in its place.
        const int status = error == http::error::body_limit     ? 413
                           : error == http::error::header_limit ? 431
                                                                : 400;
        const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        connection.Send(reply.data(), reply.size(), kSendTimeoutMs);
        log_(connection.PeerAddress() + " - - [" + LogTime() + "] \"-\" " + std::to_string(status) +
             " 0");
        return;
      }
      // Receive again only when everything is used up and the message is unfinished; otherwise
      // parse what is left first.
      needMore = pending.empty() && !parser.is_done();
    }
    const auto& message = parser.get();
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = message.body();
    request.peerAddress = connection.PeerAddress();
    // keep_alive follows the version and the Connection header: HTTP/1.1 stays open unless told to
    // close, HTTP/1.0 the other way round.
    const bool keepAlive = message.keep_alive() && !stopping_;
    if (!Respond(connection, request, keepAlive) || !keepAlive) return;
  }
}

// Returns false when the response was not sent whole; the client could then not tell where the
// next one starts, so Serve ends the connection.
bool HttpServer::Respond(plat::TcpConnection& connection, const HttpRequest& request,
                         bool keepAlive) {
  HttpResponse response;
  try {
    handler_(request, response);
  } catch (const std::exception& error) {
    // The visitor gets a plain failure; the reason goes to the log, not to the browser.
    response = HttpResponse();
    // The response was replaced by a new one, so nothing the handler had set before it threw is
    // sent.
    response.status = 500;
    response.body = "Internal Server Error\n";
    response.SetHeader("Content-Type", "text/plain; charset=utf-8");
    log_("error: " + LogSafe(error.what()));
  }
  // HTTP allows no body with these two statuses. A HEAD answer has none either, but still states
  // the length that GET would have.
  const bool noBody = response.status == 304 || response.status == 204;
  const bool head = request.method == "HEAD";
  // A file takes precedence over the body text.
  const std::int64_t length =
      response.file ? response.fileLength : static_cast<std::int64_t>(response.body.size());

  std::string header =
      "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) header += name + ": " + value + "\r\n";
  if (!noBody) header += "Content-Length: " + std::to_string(length) + "\r\n";
  header += "Date: " + CurrentHttpDate() + "\r\n";
  if (!keepAlive) header += "Connection: close\r\n";
  header += "\r\n";

  bool sent = true;
  // Stays 0 when only a header is sent; otherwise the log gets the length the response announced.
  std::int64_t bodyBytes = 0;
  if (noBody || head) {
    sent = connection.Send(header.data(), header.size(), kSendTimeoutMs);
  } else if (!response.file) {
    header += response.body;
    sent = connection.Send(header.data(), header.size(), kSendTimeoutMs);
    bodyBytes = length;
  } else if (length <= static_cast<std::int64_t>(kSmallFile)) {
    const std::size_t headerSize = header.size();
    // The file's bytes are read in right behind the header: with a header of 200 bytes and a
    // length of 1000 the buffer grows to 1200 and the read starts at 200.
    header.resize(headerSize + static_cast<std::size_t>(length));
    const std::size_t got = response.file->ReadAt(response.fileOffset, header.data() + headerSize,
                                                  static_cast<std::size_t>(length));
    // A file that shrank since it was opened cannot keep its promised length: end the connection.
    sent = got == static_cast<std::size_t>(length) &&
           connection.Send(header.data(), header.size(), kSendTimeoutMs);
    bodyBytes = length;
  } else {
    sent = connection.Send(header.data(), header.size(), kSendTimeoutMs, true) &&
           connection.SendFile(*response.file, response.fileOffset, length, kSendTimeoutMs);
    bodyBytes = length;
  }
  // Written after sending, in the common log format. Only the path is logged, so the query's
  // values stay out of the log.
  log_(request.peerAddress + " - " + (response.user.empty() ? "-" : LogSafe(response.user)) + " [" +
       LogTime() + "] \"" + LogSafe(request.method) + " " + LogSafe(request.Path()) + "\" " +
       std::to_string(response.status) + " " + std::to_string(bodyBytes));
  return sent;
}

}  // namespace vela
