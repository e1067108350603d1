#pragma once
// The ten pages of the wizard window in page order: page object, tab caption, heading and the
// body text with its control name. The toolkit layer draws them; the model's page flow counts
// them.

#include <string>
#include <vector>

namespace vela {

// The vendor's web site, host name only, when the installation names no other.
inline constexpr const char* kDefaultVendorSite = "www.brookfern.com";

struct TPageText {
  std::string Sheet;    // "TabSheet1"
  std::string Tab;      // "Start"
  std::string Heading;  // "Welcome to Brookfern Corvane"
  std::string Body;     // "Memo1"
  std::vector<std::string> Paragraphs;
  bool TrailingEmptyLine = false;
};

// The pages with the texts that name the vendor's web site showing the given host name.
std::vector<TPageText> Pages(const std::string& vendorSite);
// The pages for the default vendor site.
const std::vector<TPageText>& Pages();

inline constexpr int kPageCount = 10;
inline constexpr int kStartPage = 0;
inline constexpr int kPortPage = 2;
inline constexpr int kFinishPage = 9;

// A body text as its memo shows it: the paragraphs separated by one empty line.
std::string BodyText(const TPageText& page);

// The Colors page's note under the file name.
inline constexpr const char* kGraphicNote =
    "Please note: The graphic should be 235 x 180 in size with a transparent background.";

}  // namespace vela
