#include "server/FileWatch.h"

#include <sys/stat.h>

#include <chrono>

namespace vela {
namespace {

// Longer than the clock tick of common file systems' time stamps.
constexpr std::int64_t kUntrustedNs = 100'000'000;

std::int64_t WallClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

TFileWatch::Stamp TFileWatch::Look() const {
  Stamp stamp;
  struct stat info {};
  if (path_.empty() || ::stat(path_.c_str(), &info) != 0) return stamp;
  stamp.exists = true;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
#ifdef _WIN32
  stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtime) * 1'000'000'000;
#else
  stamp.modifiedNs =
      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
#endif
  return stamp;
}

bool TFileWatch::Changed(const Stamp& now) const {
  if (path_.empty() || !read_ || !trusted_) return true;
  return !(now == stamp_);
}

void TFileWatch::Reading(const Stamp& now) {
  stamp_ = now;
  read_ = true;
  // A missing file is trusted too: making it changes the stamp.
  trusted_ = !stamp_.exists || WallClockNs() - stamp_.modifiedNs > kUntrustedNs;
}

}  // namespace vela
