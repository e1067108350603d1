/*
 * Copies a path's stat data into a FileStamp; exists is set only once stat succeeds, so an empty
 * or unreadable path returns the default stamp.
 */
#include <sys/stat.h>

#include "platform/FileStamp.h"

namespace plat {

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.folder = S_ISDIR(info.st_mode);
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  // 2 s plus 5 ns gives 2000000005.
  stamp.modifiedNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace plat
