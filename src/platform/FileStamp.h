#pragma once
// What the file system says about a path without opening it: whether it exists, which file it is,
// its size and its modification time to the file system's precision. Safe from any thread.
// PosixFileStamp.cpp asks stat, WinFileStamp.cpp GetFileAttributesExW.

#include <cstdint>
#include <string>

namespace plat {

struct FileStamp {
  bool exists = false;
  bool folder = false;
  // The file's identity where the system names it without opening the file (0 otherwise).
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // since 1970-01-01 UTC
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the path (followed through links); exists is false when it cannot be read.
FileStamp StampOf(const std::string& path);

}  // namespace plat
