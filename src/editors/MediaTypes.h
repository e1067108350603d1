#pragma once
// The media-type catalogue: the file kinds that a share's mask can name by category, with the
// extensions the server counts as each. Built once at program start and released at its end by
// the one object the program entry holds; read-only in between, so safe to read from any thread.
// Also the items a share's file mask text is made of.

#include <array>
#include <string>
#include <vector>

namespace vela {

// Mask items with a meaning of their own; any other item is a file pattern typed by the user.
// They are compared exactly, letter case included.
inline constexpr const char* kMaskAllFiles = "*.*";
inline constexpr const char* kMaskAnyFile = "*";  // read as all files, never written
inline constexpr const char* kMaskPictures = ":picture";
inline constexpr const char* kMaskMusic = ":music";
inline constexpr const char* kMaskVideo = ":video";

enum class TMediaCategory { Picture, Music, Video, All };

struct TMediaType {
  TMediaCategory Category;
  std::string Name;  // the category's name in a mask item, after the colon
  std::vector<std::string> Extensions;
};

class TMediaTypeCatalogue {
 public:
  TMediaTypeCatalogue();

  // The four categories in the order picture, music, video, all.
  const std::array<TMediaType, 4>& Types() const { return types_; }
  const TMediaType& Type(TMediaCategory category) const;

 private:
  std::array<TMediaType, 4> types_;
};

}  // namespace vela
