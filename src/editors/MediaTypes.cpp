/*
 * Fills the fixed table of media types and looks entries up by category.
 */
#include "editors/MediaTypes.h"

namespace vela {

TMediaTypeCatalogue::TMediaTypeCatalogue()
    : types_{{{TMediaCategory::Picture, "picture", {".jpg", ".jpeg", ".bmp", ".png"}},
              {TMediaCategory::Music, "music", {".wma", ".mp3"}},
              {TMediaCategory::Video, "video", {".mov", ".avi", ".wmv", ".mpg", ".mpeg"}},
              {TMediaCategory::All, "all", {".*"}}}} {}

// The category's number is the array index, so the enum and the table must keep the same order.
const TMediaType& TMediaTypeCatalogue::Type(TMediaCategory category) const {
  return types_[static_cast<std::size_t>(category)];
}

}  // namespace vela
