#pragma once
// Which files of a share its mask text admits. The mask is a comma list: "*.*" or "*" admits
// every file; ":picture", ":music" and ":video" admit the extensions the media-type catalogue
// gives the category; any other item is a file-name pattern ("*" any run of characters, "?" one
// character) matched on the file's name without regard to letter case. An empty mask admits
// nothing. Immutable after construction, so safe to share between threads.

#include <string>
#include <vector>

#include "editors/MediaTypes.h"

namespace vela {

class TShareMask {
 public:
  // The mask text is Windows-1252, as the core database keeps it; file names are UTF-8.
  TShareMask(const std::string& maskText, const TMediaTypeCatalogue& catalogue);

  bool Admits(const std::string& fileName) const;
  bool AdmitsAll() const { return all_; }

 private:
  bool all_ = false;
  std::vector<std::string> extensions_;  // lower case, with their dot
  std::vector<std::string> patterns_;    // lower case
};

// A file-name pattern of "*", "?" and plain characters against a name, ASCII letters in either
// case being equal.
bool MatchFilePattern(const std::string& pattern, const std::string& name);

}  // namespace vela
