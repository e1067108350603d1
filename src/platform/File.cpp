/*
 * Supplies the default lock probe of File and the words that explain why a name is no regular
 * file.
 */
#include "platform/File.h"

namespace plat {

bool File::RangeLockedElsewhere(std::int64_t offset, std::int64_t length) {
  if (!TryLockRange(offset, length)) return true;
  // Until this release, an attempt by another open to lock the range fails.
  UnlockRange(offset, length);
  return false;
}

std::string FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::Missing:
      return "it does not exist";
    case FileKind::Regular:
      return "";
    case FileKind::Directory:
      return "it is a directory";
    case FileKind::Pipe:
      return "it is a named pipe (FIFO)";
    case FileKind::Device:
      return "it is a device";
    case FileKind::Other:
      break;
  }
  return "it is no regular file";
}

}  // namespace plat
