#pragma once
// The server's HTML: escaping, the theme colours, and the page frame every page shares. Pages
// work without JavaScript and fit a phone's screen. Pure functions, safe from any thread.

#include <cstdint>
#include <string>

namespace vela {

// Text for HTML content and attribute values: & < > " ' become character references.
std::string HtmlEscape(const std::string& text);

// The style sheet of one of the wizard's themes ("Media Server Blue" for any other name).
std::string ThemeStyle(const std::string& themeName);

struct TPageFrame {
  std::string Title;  // UTF-8; also the heading
  std::string ThemeName;
  std::string UserName;   // UTF-8; empty when nobody is logged in (no navigation then)
  std::string FormToken;  // for the log-out form
};

// A whole page around the content, which is HTML already.
std::string RenderPage(const TPageFrame& frame, const std::string& content);

// "12 KB", "3.4 MB": a size for people.
std::string SizeText(std::int64_t bytes);
// "2024-05-01 14:03", local time.
std::string DateText(std::int64_t unixSeconds);

// The built-in opening graphic "Family" (an SVG image).
const std::string& FamilyGraphic();

}  // namespace vela
