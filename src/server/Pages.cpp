/*
 * Builds the HTML and CSS of the site as strings. RenderPage puts a heading, the sheet from
 * ThemeStyle and, for a logged-in user, the navigation around content the caller has made;
 * SizeText and DateText supply the texts of a folder's table. Text that comes from people or
 * settings has to pass HtmlEscape once on its way into a page, and the content handed to
 * RenderPage must have been through that already.
 */
#include "server/Pages.h"

#include <cstdio>
#include <ctime>

namespace vela {
namespace {

// One row of colours as CSS text, which ThemeStyle pastes into the sheet as it stands. `barText`
// also colours the links and buttons in the page header, so `link` has to be readable only on
// `background` and `panel`.
struct Theme {
  const char* name;
  const char* background;
  const char* panel;
  const char* text;
  const char* bar;
  const char* barText;
  const char* link;
};

// The first row is what ThemeStyle falls back to, so it must stay first. A name has to match
// exactly, letter case included.
constexpr Theme kThemes[] = {
    {"Media Server Blue", "#eef3fb", "#ffffff", "#1a1a1a", "#1f4e8c", "#ffffff", "#1f4e8c"},
    {"Classic Black", "#111111", "#222222", "#e8e8e8", "#000000", "#f0f0f0", "#8cc4ff"},
    {"Bright White", "#ffffff", "#ffffff", "#222222", "#f2f2f2", "#222222", "#0645ad"},
    {"Parchment", "#f5ecd7", "#fbf5e6", "#3b2f1e", "#7a5c2e", "#fff8e7", "#7a4b12"},
};

}  // namespace

std::string HtmlEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Each character is looked at once and the output is not scanned again, so the "&" of a
  // reference written here is not escaped a second time. A text that already holds a reference
  // gets its "&" escaped and is shown as it was typed.
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string ThemeStyle(const std::string& themeName) {
  // The name only picks a row and is not written into the sheet, so an unknown setting changes
  // nothing but the colours.
  const Theme* theme = &kThemes[0];
  for (const auto& candidate : kThemes) {
    if (themeName == candidate.name) theme = &candidate;
  }
  std::string css;
  css += "body{margin:0;font-family:DejaVu Sans,Verdana,sans-serif;background:";
  css += theme->background;
  css += ";color:";
  css += theme->text;
  css += "}a{color:";
  css += theme->link;
  css += "}header{background:";
  css += theme->bar;
  css += ";color:";
  css += theme->barText;
  css +=
      ";padding:.6em 1em;display:flex;flex-wrap:wrap;align-items:center;gap:.5em 1.5em}"
      "header h1{font-size:1.3em;margin:0;flex:1 1 auto}header a,header button{color:";
  css += theme->barText;
  css +=
      "}header form{margin:0}header button{background:none;border:1px solid;"
      "border-radius:4px;padding:.2em .6em;font:inherit;cursor:pointer}"
      "main{max-width:60em;margin:0 auto;padding:1em}"
      ".panel{background:";
  css += theme->panel;
  css +=
      ";border-radius:6px;padding:1em;margin-bottom:1em;overflow-x:auto}"
      "table{border-collapse:collapse;width:100%}td,th{text-align:left;padding:.35em .5em;"
      "border-bottom:1px solid rgba(128,128,128,.3);white-space:nowrap}td.name{white-space:normal;"
      "word-break:break-word;width:100%}td.size{text-align:right}"
      ".grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(150px,1fr));gap:.6em}"
      ".grid a{display:block;text-align:center;font-size:.8em;word-break:break-word}"
      ".grid img{width:100%;height:120px;object-fit:cover;border-radius:4px;display:block}"
      "img.view{max-width:100%;height:auto}video{width:100%;max-width:48em;height:auto;"
      "background:#000}audio{width:100%}"
      "label{display:block;margin:.6em 0 .2em}input[type=text],input[type=password]{width:100%;"
      "max-width:20em;padding:.4em;font:inherit;box-sizing:border-box}"
      "button.go{display:block;margin-top:1em;padding:.4em 1.2em;font:inherit}"
      ".message{padding:.6em;border-left:4px solid #c0392b;background:rgba(192,57,43,.08)}"
      "img.graphic{max-width:100%;height:auto;max-height:40vh}"
      "ul.shares{list-style:none;padding:0}ul.shares li{padding:.5em 0;font-size:1.1em}"
      // A phone's screen keeps the name, the size and the download; the date gives way.
      "@media (max-width:600px){.date{display:none}td,th{padding:.35em .25em}main{padding:.5em}"
      ".grid{grid-template-columns:repeat(auto-fill,minmax(110px,1fr))}}";
  return css;
}

std::string RenderPage(const TPageFrame& frame, const std::string& content) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  page += HtmlEscape(frame.Title);
  page += "</title><style>";
  page += ThemeStyle(frame.ThemeName);
  page += "</style></head><body><header><h1>";
  page += HtmlEscape(frame.Title);
  page += "</h1>";
  // Logging out changes state, so it is a form sent by POST with the session's token in a hidden
  // field; VelaServer::Route refuses a logged-in user's POST whose token differs.
  if (!frame.UserName.empty()) {
    page += "<a href=\"/\">Shares</a><span>" + HtmlEscape(frame.UserName) +
            "</span><form method=\"post\" action=\"/logout\"><input type=\"hidden\" "
            "name=\"token\" value=\"" +
            HtmlEscape(frame.FormToken) + "\"><button type=\"submit\">Log out</button></form>";
  }
  page += "</header><main>";
  page += content;
  page += "</main></body></html>\n";
  return page;
}

std::string SizeText(std::int64_t bytes) {
  static const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  // 1536 is divided once and gives 1.5 with unit 1, shown as "1.5 KB"; 12288 gives "12 KB", since
  // from 10 on the decimal is dropped. The bound of 4 keeps `unit` inside the five names, so
  // larger sizes stay in TB.
  while (value >= 1024 && unit < 4) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(bytes));
  } else {
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  }
  return text;
}

std::string DateText(std::int64_t unixSeconds) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  // localtime_r fills this local struct, where plain localtime would use one shared by the whole
  // process; pages are made on several connection threads at once.
  std::tm local{};
  ::localtime_r(&time, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

// The string is built at the first call, which C++ guards against threads arriving together, and
// later calls hand out a reference to the same one.
const std::string& FamilyGraphic() {
  // Two grown-ups and a child before a low sun, in the colours of the default theme.
  static const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 320 180\" width=\"320\" "
      "height=\"180\"><rect width=\"320\" height=\"180\" fill=\"#dfe9f7\"/>"
      "<circle cx=\"250\" cy=\"60\" r=\"30\" fill=\"#f5c453\"/>"
      "<rect y=\"140\" width=\"320\" height=\"40\" fill=\"#8fb873\"/>"
      "<g fill=\"#1f4e8c\"><circle cx=\"110\" cy=\"62\" r=\"13\"/>"
      "<rect x=\"96\" y=\"78\" width=\"28\" height=\"50\" rx=\"10\"/>"
      "<rect x=\"99\" y=\"120\" width=\"9\" height=\"30\" rx=\"4\"/>"
      "<rect x=\"112\" y=\"120\" width=\"9\" height=\"30\" rx=\"4\"/>"
      "<circle cx=\"170\" cy=\"66\" r=\"12\"/>"
      "<path d=\"M154 80h32l8 50h-48z\"/>"
      "<rect x=\"160\" y=\"126\" width=\"8\" height=\"24\" rx=\"4\"/>"
      "<rect x=\"172\" y=\"126\" width=\"8\" height=\"24\" rx=\"4\"/>"
      "<circle cx=\"140\" cy=\"96\" r=\"9\"/>"
      "<rect x=\"131\" y=\"107\" width=\"18\" height=\"28\" rx=\"7\"/>"
      "<rect x=\"133\" y=\"130\" width=\"6\" height=\"20\" rx=\"3\"/>"
      "<rect x=\"141\" y=\"130\" width=\"6\" height=\"20\" rx=\"3\"/></g></svg>";
  return svg;
}

}  // namespace vela
