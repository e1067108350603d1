#include "server/FileWatch.h"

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

TFileWatch::Stamp TFileWatch::Look() const { return plat::StampOf(path_); }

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
