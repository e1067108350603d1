/*
 * Answers the requests of the web site: log-in, the choice of a new password, the list of shares,
 * folder and view pages, and the files themselves. Handle gathers the settings and the client's
 * address into a Context, and Route takes it through the checks in a fixed order, filling in
 * session, snapshot and account before a page method writes the response. The page methods for
 * logged-in users rely on those three and do not test them. What outlives a request sits in the
 * session table, the throttle, the settings source and the core database object.
 */
#include "server/VelaServer.h"

#include <cctype>
#include <map>

#include "engine/tables/Fields.h"
#include "platform/CodePage.h"
#include "server/Mask.h"
#include "server/Pages.h"
#include "server/SharePath.h"

namespace vela {
namespace {

constexpr const char* kSessionCookie = "vela_session";
constexpr std::size_t kMaxPasswordLength = 32;  // the size of "spassword"

// No script source is listed, so 'none' applies to scripts. Inline style has to be allowed because
// RenderPage writes the sheet into the page, and images and media must be allowed from this server
// for the folder and view pages to work.
constexpr const char* kPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; media-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The result has no dot: "Photo.JPG" gives "jpg", and a name without a dot or with one at its end
// gives an empty text.
std::string ExtensionOf(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  return dot == std::string::npos ? std::string() : Lower(fileName.substr(dot + 1));
}

std::string CookieValue(const std::string& header, const std::string& name) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string piece = header.substr(start, end - start);
    const auto first = piece.find_first_not_of(' ');
    piece = first == std::string::npos ? std::string() : piece.substr(first);
    // The "=" is part of the comparison, so a cookie whose name merely begins with the wanted one
    // is passed over. In "a=1; vela_session=ab" the second piece loses its blank and yields "ab";
    // the first match wins.
    if (piece.starts_with(name + "=")) return piece.substr(name.size() + 1);
    start = end + 1;
  }
  return {};
}

// A form sent from a page of another site is refused; browsers that send no Origin are left to
// SameSite and the form token.
bool SameOrigin(const HttpRequest& request) {
  const std::string origin = request.Header("Origin");
  if (origin.empty()) return true;
  const auto scheme = origin.find("://");
  if (scheme == std::string::npos) return false;
  return Lower(origin.substr(scheme + 3)) == Lower(request.Header("Host"));
}

// Callers use 303 after a form or a failed check, which makes the browser fetch the new address
// with GET, and 301 for a folder address that lacks its final slash.
void Redirect(HttpResponse& response, int status, const std::string& location) {
  response.status = status;
  response.SetHeader("Location", location);
  response.SetHeader("Content-Type", "text/plain; charset=utf-8");
  response.SetHeader("Cache-Control", "no-store");
  response.body.clear();
}

bool ParseShareId(const std::string& text, std::int32_t& id) {
  // Nine digits reach at most 999999999, which fits 32 bits, so stoi below cannot throw. Signs and
  // blanks fail the digit test, and 0 is no valid id.
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  id = std::stoi(text);
  return id > 0;
}

// The tag is made from the file's identity, size and time of change, so no content has to be read.
// Three numbers of up to 16 hex digits, two dashes, two quotes and the final NUL need 53 of the 80
// bytes.
std::string ETagOf(const plat::InputFile& file) {
  char text[80];
  std::snprintf(text, sizeof text, "\"%llx-%llx-%llx\"",
                static_cast<unsigned long long>(file.Identity()),
                static_cast<unsigned long long>(file.Size()),
                static_cast<unsigned long long>(file.ModifiedNs()));
  return text;
}

bool ETagListMatches(const std::string& list, const std::string& etag) {
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
    // If-None-Match compares weakly, so a tag that a cache on the way has marked with W/ still
    // counts as the same file.
    if (item.starts_with("W/")) item = item.substr(2);
    if (item == "*" || item == etag) return true;
    start = end + 1;
  }
  return false;
}

bool ParseNumber(const std::string& text, std::int64_t& value) {
  // The largest number of 18 digits is below the limit of 64 signed bits, about 9.2 * 10^18, so
  // the sum cannot overflow. After a failure `value` may hold part of the number and must not be
  // used.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

enum class RangeResult { Whole, Part, Unsatisfiable };

// One byte range of "bytes=first-last", "bytes=first-" or "bytes=-suffix". A header this does
// not understand, or one asking for several ranges, is ignored and the whole file is sent.
RangeResult ParseRange(const std::string& header, std::int64_t size, std::int64_t& offset,
                       std::int64_t& length) {
  if (!header.starts_with("bytes=")) return RangeResult::Whole;
  const std::string spec = header.substr(6);
  if (spec.find(',') != std::string::npos) return RangeResult::Whole;
  const auto dash = spec.find('-');
  if (dash == std::string::npos) return RangeResult::Whole;
  const std::string firstText = spec.substr(0, dash), lastText = spec.substr(dash + 1);
  std::int64_t first = 0, last = 0;
  if (firstText.empty()) {
    if (!ParseNumber(lastText, last)) return RangeResult::Whole;
    if (last == 0 || size == 0) return RangeResult::Unsatisfiable;
    // A suffix counts from the end: for 1000 bytes "bytes=-200" gives offset 800 and length 200. A
    // suffix longer than the file, such as 5000, is held at offset 0 and gives all 1000 bytes.
    offset = std::max<std::int64_t>(0, size - last);
    length = size - offset;
    return RangeResult::Part;
  }
  if (!ParseNumber(firstText, first)) return RangeResult::Whole;
  if (lastText.empty()) {
    // For an empty file this is -1, which does no harm because the test of `first` against the
    // size below answers before `last` is used.
    last = size - 1;
  } else if (!ParseNumber(lastText, last) || last < first) {
    return RangeResult::Whole;
  }
  if (first >= size) return RangeResult::Unsatisfiable;
  offset = first;
  // Both ends are inclusive, hence the 1, and an end past the file is cut: "bytes=900-1999" of
  // 1000 bytes gives 999 - 900 + 1 = 100. This keeps offset + length within the size.
  length = std::min(last, size - 1) - first + 1;
  return RangeResult::Part;
}

std::string DownloadDisposition(const std::string& fileName) {
  // The name is sent twice, for clients that know only `filename` and for those that read
  // `filename*`. Quotes, backslashes and control bytes are replaced in the plain form because they
  // would break the quoted text or the header line. An "é.jpg" in UTF-8 becomes "__.jpg" in the
  // first and "%C3%A9.jpg" in the second, as the letter is two bytes.
  std::string plain;
  for (const unsigned char c : fileName) {
    plain += (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
  }
  std::string encoded;
  static const char* digits = "0123456789ABCDEF";
  for (const unsigned char c : fileName) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    }
  }
  return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

bool IsImageFile(const std::string& graphicPath) {
  const std::string extension = ExtensionOf(graphicPath);
  return extension == "jpg" || extension == "jpeg" || extension == "gif" || extension == "png" ||
         extension == "bmp";
}

}  // namespace

std::string ContentTypeOf(const std::string& fileName) {
  static const std::map<std::string, std::string> types = {
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"webp", "image/webp"},
      {"mp3", "audio/mpeg"},
      {"wma", "audio/x-ms-wma"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"m4a", "audio/mp4"},
      {"flac", "audio/flac"},
      {"mov", "video/quicktime"},
      {"avi", "video/x-msvideo"},
      {"wmv", "video/x-ms-wmv"},
      {"mpg", "video/mpeg"},
      {"mpeg", "video/mpeg"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"ogv", "video/ogg"},
      {"mkv", "video/x-matroska"},
      {"txt", "text/plain; charset=utf-8"},
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"xls", "application/vnd.ms-excel"},
      {"zip", "application/zip"},
  };
  // An extension not in the table, HTML among them, is sent as plain bytes for saving. FolderPage
  // and ViewPage branch on the part before the slash, so a new entry here also decides whether a
  // file gets a thumbnail or a player.
  const auto found = types.find(ExtensionOf(fileName));
  return found == types.end() ? "application/octet-stream" : found->second;
}

// Fills the response for an open file, which must not be null. The headers that describe the file
// are set first because a 304 carries them too; after that come the conditional headers, the
// range, and last the hand-over of the file itself, whose bytes are not read here.
void ServeFile(const HttpRequest& request, HttpResponse& response,
               std::shared_ptr<const plat::InputFile> file, const std::string& contentType) {
  const std::string etag = ETagOf(*file);
  const std::string lastModified = HttpDate(file->ModifiedNs() / 1000000000);
  response.SetHeader("ETag", etag);
  response.SetHeader("Last-Modified", lastModified);
  response.SetHeader("Accept-Ranges", "bytes");
  response.SetHeader("Cache-Control", "private, no-cache");
  response.SetHeader("X-Content-Type-Options", "nosniff");
  // A shared file is never a page of this site: no script in it runs with the site's rights.
  response.SetHeader("Content-Security-Policy", "sandbox");

  const std::string ifNoneMatch = request.Header("If-None-Match");
  // A list of tags takes precedence, and the date is looked at only without one. The date is
  // compared as text, so a 304 follows when the client returns exactly the Last-Modified it was
  // given.
  const bool notModified = !ifNoneMatch.empty()
                               ? ETagListMatches(ifNoneMatch, etag)
                               : request.Header("If-Modified-Since") == lastModified;
  if (notModified) {
    response.status = 304;
    return;
  }
  response.SetHeader("Content-Type", contentType);
  const std::int64_t size = file->Size();
  std::int64_t offset = 0, length = size;
  RangeResult range = RangeResult::Whole;
  const std::string rangeHeader = request.Header("Range");
  const std::string ifRange = request.Header("If-Range");
  // If-Range comes from a client that holds part of the file already. When its tag or date no
  // longer fits, the range is dropped and the whole file goes out, so that pieces of two versions
  // are not joined.
  if (!rangeHeader.empty() && (ifRange.empty() || ifRange == etag || ifRange == lastModified)) {
    range = ParseRange(rangeHeader, size, offset, length);
  }
  if (range == RangeResult::Unsatisfiable) {
    response.status = 416;
    response.SetHeader("Content-Range", "bytes */" + std::to_string(size));
    response.SetHeader("Content-Type", "text/plain; charset=utf-8");
    response.body = "Range Not Satisfiable\n";
    return;
  }
  if (range == RangeResult::Part) {
    response.status = 206;
    // The header names the last byte and not the one after it: offset 900 and length 100 of 1000
    // bytes read "bytes 900-999/1000".
    response.SetHeader("Content-Range", "bytes " + std::to_string(offset) + "-" +
                                            std::to_string(offset + length - 1) + "/" +
                                            std::to_string(size));
  } else {
    response.status = 200;
  }
  response.file = std::move(file);
  response.fileOffset = offset;
  response.fileLength = length;
}

// Everything known about one request, made in Handle and gone when it returns, so the references
// stay valid. `account` is looked up in `snapshot`, which is held here for as long as the account
// is used. `session` is a copy, so writing to it does not change the session table.
struct VelaServer::Context {
  const HttpRequest& request;
  HttpResponse& response;
  // The address the throttle counts by and the loopback test looks at: the peer's, or what
  // options_.SourceAddress makes of it.
  std::string source;
  std::shared_ptr<const TServerSettings> settings;
  std::shared_ptr<const TCoreSnapshot> snapshot;
  std::optional<TSession> session;
  const TAccount* account = nullptr;
  bool sessionEnded = false;  // a cookie came whose session is over
};

// The last two initialisers read options_, and members are initialised in the order the class
// declares them, so options_ must be declared before sessions_ and throttle_.
VelaServer::VelaServer(plat::RegistryStore& store, std::string settingsFile,
                       const TMediaTypeCatalogue& catalogue, TServerOptions options)
    : settings_(store, std::move(settingsFile)),
      catalogue_(catalogue),
      options_(std::move(options)),
      sessions_(options_.Clock ? options_.Clock : TClock(std::chrono::steady_clock::now)),
      throttle_(options_.Clock ? options_.Clock : TClock(std::chrono::steady_clock::now)) {}

void VelaServer::Handle(const HttpRequest& request, HttpResponse& response) {
  // The settings are fetched once, so a change made while the request runs cannot mix old and new
  // values in one page.
  Context context{request, response, request.peerAddress, settings_.Current(), nullptr,
                  {},      nullptr};
  if (options_.SourceAddress) context.source = options_.SourceAddress(request.peerAddress);
  Route(context);
}

// The order of the checks is the rule here: method, origin, the two addresses open to everybody,
// session, form token, a password change that is due, and then the pages. A new address placed
// above the session check is open without a log-in, and one placed below the password check is
// closed until the password is chosen.
void VelaServer::Route(Context& c) {
  const std::string& method = c.request.method;
  const std::string path = c.request.Path();
  if (method != "GET" && method != "HEAD" && method != "POST") {
    c.response.SetHeader("Allow", "GET, HEAD, POST");
    return ErrorPage(c, 405, "This request method is not supported.");
  }
  const bool post = method == "POST";
  if (post && !SameOrigin(c.request)) return ErrorPage(c, 403, "This form came from another site.");
  // These two come before the session check because the log-in page needs both its picture and the
  // target of its form.
  if (path == "/graphic") return Graphic(c);
  if (path == "/login") return post ? Login(c) : Redirect(c.response, 303, "/");

  const std::string key = CookieValue(c.request.Header("Cookie"), kSessionCookie);
  if (!key.empty()) {
    c.session = sessions_.Touch(key);
    if (c.session) {
      // One snapshot serves the whole request, so the account and the shares it is checked against
      // come from the same state.
      c.snapshot = core_.Snapshot();
      c.account = c.snapshot->Account(c.session->UserId);
      // An account that was removed, or an administrator who may no longer log in from here,
      // loses the session at once.
      const bool adminElsewhere = c.account != nullptr && c.account->AdminLevel > 0 &&
                                  c.settings->LocalAdminOnly && !plat::IsLoopbackAddress(c.source);
      if (c.account == nullptr || adminElsewhere) {
        sessions_.End(key);
        c.session.reset();
      }
    }
    // True for a key that is unknown, timed out or just ended above. It picks the message on the
    // log-in page and has the stale cookie removed.
    c.sessionEnded = !c.session;
  }
  if (!c.session) {
    if (c.sessionEnded) {
      c.response.SetHeader("Set-Cookie", std::string(kSessionCookie) +
                                             "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    }
    if (path == "/" && !post) {
      return LoginPage(c, 200,
                       c.sessionEnded ? "Your session has ended. Please log in again." : "");
    }
    // Without a session the other addresses all lead to the log-in page, so the answer does not
    // tell whether a share or file exists.
    return Redirect(c.response, 303, "/");
  }
  c.response.user = plat::Cp1252ToUtf8(c.session->UserName);

  if (post) {
    // The token is checked in this one place, so the POST handlers below can count on it. The
    // log-in form is handled earlier, as no session exists yet to hold a token.
    const auto fields = ParseForm(c.request.body);
    if (!SameSecret(FormField(fields, "token"), c.session->FormToken)) {
      return ErrorPage(c, 403, "This form has expired. Please go back and try again.");
    }
  }
  if (path == "/logout" && post) return Logout(c);
  // Log-out stands above this check, so someone who does not want to choose a password can still
  // leave.
  if (c.session->MustChangePassword) {
    if (path == "/password") return post ? ChoosePassword(c) : PasswordPage(c, 200, "");
    return Redirect(c.response, 303, "/password");
  }
  if (post) return ErrorPage(c, 404, "There is nothing here.");
  if (path == "/") return ShareList(c);
  if (path.starts_with("/share/")) return ShareItem(c, false);
  if (path.starts_with("/view/")) return ShareItem(c, true);
  if (path == "/password") return Redirect(c.response, 303, "/");
  ErrorPage(c, 404, "There is nothing here.");
}

// Wraps the content, which must be HTML already, and sets the headers the pages share. The heading
// and the user name are kept as Windows-1252 and have to be converted, since the page declares
// UTF-8. "no-store" keeps pages made for one user out of caches.
void VelaServer::Page(Context& c, int status, const std::string& content) {
  TPageFrame frame;
  frame.Title =
      c.settings->PageHeading.empty() ? "Corvane" : plat::Cp1252ToUtf8(c.settings->PageHeading);
  frame.ThemeName = c.settings->ThemeName;
  if (c.session) {
    frame.UserName = plat::Cp1252ToUtf8(c.session->UserName);
    frame.FormToken = c.session->FormToken;
  }
  c.response.status = status;
  c.response.body = RenderPage(frame, content);
  c.response.SetHeader("Content-Type", "text/html; charset=utf-8");
  c.response.SetHeader("Cache-Control", "no-store");
  c.response.SetHeader("X-Content-Type-Options", "nosniff");
  c.response.SetHeader("X-Frame-Options", "DENY");
  c.response.SetHeader("Referrer-Policy", "same-origin");
  c.response.SetHeader("Content-Security-Policy", kPagePolicy);
}

void VelaServer::ErrorPage(Context& c, int status, const std::string& message) {
  Page(c, status,
       "<div class=\"panel\"><p>" + HtmlEscape(message) +
           "</p><p><a href=\"/\">Back to the shares</a></p></div>");
}

void VelaServer::LoginPage(Context& c, int status, const std::string& message) {
  std::string content;
  const std::string graphic = Lower(c.settings->MainGraphic);
  // A file path counts as a graphic here without being checked; whether it can be shown is decided
  // when the browser asks for "/graphic".
  if (!graphic.empty() && graphic != "none") {
    content += "<p><img class=\"graphic\" src=\"/graphic\" alt=\"\"></p>";
  }
  if (!message.empty()) content += "<p class=\"message\">" + HtmlEscape(message) + "</p>";
  content +=
      "<div class=\"panel\"><form method=\"post\" action=\"/login\">"
      "<label for=\"name\">Name</label><input type=\"text\" id=\"name\" name=\"name\" "
      "autocomplete=\"username\" autocapitalize=\"none\" autofocus required>"
      "<label for=\"password\">Password</label><input type=\"password\" id=\"password\" "
      "name=\"password\" autocomplete=\"current-password\">"
      "<button class=\"go\" type=\"submit\">Log in</button></form></div>";
  Page(c, status, content);
}

void VelaServer::Login(Context& c) {
  // The wait is checked before anything is compared, so during it even the right password is
  // refused, and such an attempt is not counted as another failure.
  if (const std::int64_t wait = throttle_.WaitSeconds(c.source); wait > 0) {
    c.response.SetHeader("Retry-After", std::to_string(wait));
    return LoginPage(c, 429,
                     "Too many failed log-ins from your address. Try again in " +
                         std::to_string(wait) + " seconds.");
  }
  const auto fields = ParseForm(c.request.body);
  const std::string name = plat::Utf8ToCp1252(FormField(fields, "name"));
  const std::string password = plat::Utf8ToCp1252(FormField(fields, "password"));
  const std::optional<TAccount> account = name.empty() ? std::nullopt : core_.FindLogin(name);
  // An unknown name costs the same comparison as a known one, and gets the same answer.
  static const std::string unknown(kMaxPasswordLength, '\x01');
  const bool same = SameSecret(password, account ? account->Password : unknown);
  if (!account || !same) {
    throttle_.Failed(c.source);
    return LoginPage(c, 403, "The name or the password is not right.");
  }
  // This comes after the password check, so only someone who knows the password learns that the
  // account is an administrator's. The attempt neither adds to the failures nor clears them.
  if (account->AdminLevel > 0 && c.settings->LocalAdminOnly && !plat::IsLoopbackAddress(c.source)) {
    return LoginPage(c, 403, "Administrators may log in only on the computer the server runs on.");
  }
  throttle_.Succeeded(c.source);
  const TSession session = sessions_.Begin(account->UserId, account->UserName,
                                           account->ChangePassword, account->SessionTimeout);
  core_.SetLastLogin(account->UserId, vdb::Now());
  c.response.user = plat::Cp1252ToUtf8(account->UserName);
  // Without Max-Age the cookie lasts until the browser closes, while the session table enforces
  // the real time-out. HttpOnly keeps it from scripts, and SameSite=Strict keeps it off requests
  // started by other sites.
  c.response.SetHeader("Set-Cookie", std::string(kSessionCookie) + "=" + session.Key +
                                         "; Path=/; HttpOnly; SameSite=Strict");
  Redirect(c.response, 303, session.MustChangePassword ? "/password" : "/");
}

void VelaServer::Logout(Context& c) {
  // Ending the session here is what logs the user out; clearing the cookie alone would leave the
  // key valid until its time-out.
  sessions_.End(c.session->Key);
  c.response.SetHeader("Set-Cookie", std::string(kSessionCookie) +
                                         "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
  Redirect(c.response, 303, "/");
}

void VelaServer::PasswordPage(Context& c, int status, const std::string& message) {
  std::string content =
      "<div class=\"panel\"><p>Please choose a new password before you go on.</p>";
  if (!message.empty()) content += "<p class=\"message\">" + HtmlEscape(message) + "</p>";
  content +=
      "<form method=\"post\" action=\"/password\"><input type=\"hidden\" name=\"token\" "
      "value=\"" +
      HtmlEscape(c.session->FormToken) +
      "\"><label for=\"password1\">New password</label><input type=\"password\" "
      "id=\"password1\" name=\"password1\" autocomplete=\"new-password\">"
      "<label for=\"password2\">New password again</label><input type=\"password\" "
      "id=\"password2\" name=\"password2\" autocomplete=\"new-password\">"
      "<button class=\"go\" type=\"submit\">Save the password</button></form></div>";
  Page(c, status, content);
}

// Checks run from the form to the database: empty, unequal, not storable, too long, same as
// before. Each refusal shows the form again with status 400 and leaves both the account and the
// session flag as they were.
void VelaServer::ChoosePassword(Context& c) {
  const auto fields = ParseForm(c.request.body);
  const std::string first = FormField(fields, "password1");
  const std::string second = FormField(fields, "password2");
  const std::string stored = plat::Utf8ToCp1252(first);
  if (first.empty()) return PasswordPage(c, 400, "The new password must not be empty.");
  if (first != second) return PasswordPage(c, 400, "The two passwords are not the same.");
  // The password is kept as Windows-1252, so it is converted there and back. A Cyrillic letter has
  // no place in that code page and does not return as itself, and storing the result would lock
  // the user out of the password just typed.
  if (plat::Cp1252ToUtf8(stored) != first) {
    return PasswordPage(c, 400, "The password holds a character that cannot be stored.");
  }
  // Measured after the conversion, where one character is one byte; in UTF-8 a password of 32
  // accented letters would count 64.
  if (stored.size() > kMaxPasswordLength) {
    return PasswordPage(c, 400, "The password may have at most 32 characters.");
  }
  if (SameSecret(stored, c.account->Password)) {
    return PasswordPage(c, 400, "The new password must differ from the old one.");
  }
  if (!core_.SetChosenPassword(c.account->UserId, stored)) {
    return ErrorPage(c, 404, "This account no longer exists.");
  }
  // Cleared only once the database has taken the password. Route reads this flag from the session
  // and not from the account, so without this line the user would be sent back to "/password" for
  // the rest of the session.
  sessions_.SetMustChangePassword(c.session->Key, false);
  Redirect(c.response, 303, "/");
}

void VelaServer::ShareList(Context& c) {
  std::string items;
  for (const auto& share : c.snapshot->Shares) {
    // A share the account may not see is left out without a trace, and ShareItem makes the same
    // test again because an address can be typed by hand.
    if (!TCoreSnapshot::MaySee(*c.account, share)) continue;
    items += "<li><a href=\"/share/" + std::to_string(share.ShareId) + "/\">" +
             HtmlEscape(plat::Cp1252ToUtf8(share.ShareName)) + "</a></li>";
  }
  if (items.empty()) {
    return Page(c, 200, "<div class=\"panel\"><p>No share is open to you yet.</p></div>");
  }
  Page(c, 200, "<div class=\"panel\"><h2>Shares</h2><ul class=\"shares\">" + items + "</ul></div>");
}

// Serves both "/share/ID/..." and "/view/ID/...". The id is read and the right to the share tested
// first; then the rest is decoded and looked up, and what is found there decides between a folder
// page, a view page and the file itself.
void VelaServer::ShareItem(Context& c, bool view) {
  const std::string path = c.request.Path();
  const std::string prefix = view ? "/view/" : "/share/";
  const std::string rest = path.substr(prefix.size());
  const auto slash = rest.find('/');
  std::int32_t shareId = 0;
  const TShareRow* share = nullptr;
  if (ParseShareId(rest.substr(0, slash), shareId)) share = c.snapshot->Share(shareId);
  // An id that does not parse, a share that does not exist and one the account may not see get the
  // same answer, so the ids of hidden shares cannot be told apart from unused ones.
  if (share == nullptr || !TCoreSnapshot::MaySee(*c.account, *share)) {
    return ErrorPage(c, 404, "There is nothing here.");
  }
  // For "/share/12" the id is valid but no path follows, so the browser is sent to "/share/12/".
  // From here on `slash` is a real position, which the substr calls below need.
  if (slash == std::string::npos) return Redirect(c.response, 301, path + "/");
  std::string relative;
  // In a path "+" is a plain character, hence the false: it must not turn into a blank as it would
  // in a form field.
  if (!PercentDecode(rest.substr(slash), false, relative)) {
    return ErrorPage(c, 404, "There is nothing here.");
  }
  const TShareMask mask(share->ShareMask, catalogue_);
  const std::string folder = plat::Cp1252ToUtf8(share->SharePath);
  const auto entry = FindInShare(folder, relative, mask);
  if (!entry) return ErrorPage(c, 404, "There is nothing here.");
  if (entry->Kind == TEntryKind::Folder) {
    // Only files have a view page. The rest of the address is reused still encoded, so it needs no
    // second encoding.
    if (view)
      return Redirect(c.response, 303, "/share/" + rest.substr(0, slash) + rest.substr(slash));
    if (!path.ends_with('/')) return Redirect(c.response, 301, path + "/");
    return FolderPage(c, *share, relative, entry->RealPath.string());
  }
  if (view) return ViewPage(c, *share, relative);
  std::shared_ptr<const plat::InputFile> file = plat::InputFile::Open(entry->RealPath.string());
  if (!file) return ErrorPage(c, 404, "There is nothing here.");
  const std::string name = relative.substr(relative.rfind('/') + 1);
  ServeFile(c.request, c.response, std::move(file), ContentTypeOf(name));
  // "?download" changes nothing but this header, which makes the browser save the file instead of
  // showing it. A 304 has no body to save and goes without.
  if (c.request.Query() == "download" && c.response.status != 304) {
    c.response.SetHeader("Content-Disposition", DownloadDisposition(name));
  }
}

void VelaServer::FolderPage(Context& c, const TShareRow& share, const std::string& relative,
                            const std::string& folderPath) {
  const TShareMask mask(share.ShareMask, catalogue_);
  const auto entries = ListShareFolder(plat::Cp1252ToUtf8(share.SharePath), folderPath, mask);
  const std::string id = std::to_string(share.ShareId);
  // `base` starts and ends with "/", which the trail and the links below depend on: a name can be
  // appended directly, and each segment has a slash after it to be found.
  std::string base = relative.empty() ? "/" : relative;
  if (!base.ends_with('/')) base += '/';

  // Where we are: the share, then each folder below it.
  std::string trail = "<p><a href=\"/share/" + id + "/\">" +
                      HtmlEscape(plat::Cp1252ToUtf8(share.ShareName)) + "</a>";
  // For "/a/b/" the loop adds a link to "/a/" and then one to "/a/b/". `walked` holds the decoded
  // text and is encoded as a whole for the link, while the shown segment is escaped for HTML.
  std::string walked = "/";
  std::size_t start = 1;
  while (start < base.size()) {
    const std::size_t end = base.find('/', start);
    const std::string segment = base.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    walked += segment + "/";
    trail += " / <a href=\"/share/" + id + PercentEncodePath(walked) + "\">" + HtmlEscape(segment) +
             "</a>";
  }
  trail += "</p>";

  std::string grid, rows;
  for (const auto& entry : entries) {
    const std::string encoded = PercentEncodePath(base + entry.Name);
    if (entry.Kind == TEntryKind::Folder) {
      rows += "<tr><td class=\"name\"><a href=\"/share/" + id + encoded + "/\">" +
              HtmlEscape(entry.Name) + "/</a></td><td class=\"size\"></td><td class=\"date\">" +
              DateText(entry.ModifiedSeconds) + "</td><td></td></tr>";
      continue;
    }
    const std::string file = "/share/" + id + encoded;
    // A picture appears twice, in the grid and as a row of the table. The grid uses the full file
    // as its thumbnail, scaled by the style sheet, and lazy loading spares the browser those that
    // are not yet in sight.
    if (ContentTypeOf(entry.Name).starts_with("image/")) {
      grid += "<a href=\"/view/" + id + encoded + "\"><img src=\"" + file +
              "\" width=\"160\" height=\"120\" loading=\"lazy\" alt=\"" + HtmlEscape(entry.Name) +
              "\">" + HtmlEscape(entry.Name) + "</a>";
    }
    rows += "<tr><td class=\"name\"><a href=\"/view/" + id + encoded + "\">" +
            HtmlEscape(entry.Name) + "</a></td><td class=\"size\" title=\"" +
            std::to_string(entry.Size) + " bytes\">" + SizeText(entry.Size) +
            "</td><td class=\"date\">" + DateText(entry.ModifiedSeconds) + "</td><td><a href=\"" +
            file + "?download\">Download</a></td></tr>";
  }
  std::string content = "<div class=\"panel\">" + trail;
  if (!grid.empty()) content += "<div class=\"grid\">" + grid + "</div>";
  content += "</div><div class=\"panel\">";
  if (rows.empty()) {
    content += "<p>This folder holds nothing to show.</p>";
  } else {
    content +=
        "<table><thead><tr><th>Name</th><th>Size</th><th "
        "class=\"date\">Date</th><th></th></tr></thead>"
        "<tbody>" +
        rows + "</tbody></table>";
  }
  content += "</div>";
  Page(c, 200, content);
}

void VelaServer::ViewPage(Context& c, const TShareRow& share, const std::string& relative) {
  const std::string id = std::to_string(share.ShareId);
  const std::string name = relative.substr(relative.rfind('/') + 1);
  // Cut after the last slash, which stays with the folder: "/a/b.jpg" gives the name "b.jpg" and
  // the folder "/a/".
  const std::string folder = relative.substr(0, relative.rfind('/') + 1);
  const std::string file = "/share/" + id + PercentEncodePath(relative);
  const std::string type = ContentTypeOf(name);
  std::string content = "<div class=\"panel\"><p><a href=\"/share/" + id +
                        PercentEncodePath(folder) + "\">Back to the folder</a></p><h2>" +
                        HtmlEscape(name) + "</h2>";
  // A type that is no image, audio or video gets just the heading and the download link. The
  // players load only metadata at first and fetch the rest by ranges from the same address, which
  // ServeFile answers.
  if (type.starts_with("image/")) {
    content += "<p><img class=\"view\" src=\"" + file + "\" alt=\"" + HtmlEscape(name) + "\"></p>";
  } else if (type.starts_with("audio/")) {
    content += "<p><audio controls preload=\"metadata\" src=\"" + file + "\"></audio></p>";
  } else if (type.starts_with("video/")) {
    content += "<p><video controls preload=\"metadata\" src=\"" + file + "\"></video></p>";
  }
  content += "<p><a href=\"" + file + "?download\">Download</a></p></div>";
  Page(c, 200, content);
}

// Answers without a session, for the log-in page. The built-in picture is sent from memory, and a
// file named in the settings goes through ServeFile, with its tags and ranges.
void VelaServer::Graphic(Context& c) {
  const std::string graphic = c.settings->MainGraphic;
  if (Lower(graphic) == "family") {
    c.response.body = FamilyGraphic();
    c.response.SetHeader("Content-Type", "image/svg+xml");
    c.response.SetHeader("Cache-Control", "no-cache");
    c.response.SetHeader("Content-Security-Policy", "sandbox");
    return;
  }
  // Only a picture may be named here: the setting is a path anywhere on the computer.
  const std::string path = plat::Cp1252ToUtf8(graphic);
  std::shared_ptr<const plat::InputFile> file;
  if (!graphic.empty() && Lower(graphic) != "none" && IsImageFile(path)) {
    file = plat::InputFile::Open(path);
  }
  // An empty setting, "none", a name that is no picture and a file that cannot be opened all end
  // here.
  if (!file) return ErrorPage(c, 404, "There is no opening graphic.");
  ServeFile(c.request, c.response, std::move(file), ContentTypeOf(path));
}

}  // namespace vela
