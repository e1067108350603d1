#include <windows.h>

#include <filesystem>

#include "platform/FileStamp.h"

namespace plat {

// The attributes come from the folder entry, in 100 ns steps; Windows names a file's identity
// only through an open handle, which would stop others from deleting it meanwhile, so device
// and inode stay 0 and a replaced file shows by its time and size.
FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (path.empty() ||
      !GetFileAttributesExW(std::filesystem::path(path).c_str(), GetFileExInfoStandard, &info)) {
    return stamp;
  }
  stamp.exists = true;
  stamp.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  const std::int64_t steps = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  stamp.modifiedNs = (steps - 116444736000000000LL) * 100;  // from 1601 to 1970
  return stamp;
}

}  // namespace plat
