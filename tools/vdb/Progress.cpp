/*
 * Draws one status line on stderr, starting every update with a carriage return so that it
 * overwrites the last. The constructor decides once whether to draw and starts the clock; shown_
 * stays -1 until something is drawn, which both the quiet period and the erasing in the destructor
 * depend on.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace vdb::tool {

namespace {
// Work that ends sooner shows no indicator at all, so that quick commands do not flicker.
constexpr auto kQuietTime = std::chrono::milliseconds(300);
}  // namespace

TProgress::TProgress(std::string label)
    : label_(std::move(label)),
      enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {}

TProgress::~TProgress() {
  if (enabled_ && shown_ >= 0) {
    // The percentage form takes the label plus six columns (": " and "100%"); shownWidth_ covers
    // the row counts, which may be wider.
    std::fprintf(stderr, "\r%*s\r", std::max(static_cast<int>(label_.size()) + 6, shownWidth_), "");
    std::fflush(stderr);
  }
}

void TProgress::Show(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (!enabled_ || percent == shown_) return;
  if (shown_ < 0 && std::chrono::steady_clock::now() - start_ < kQuietTime) return;
  shown_ = percent;
  std::fprintf(stderr, "\r%s: %3d%%", label_.c_str(), percent);
  std::fflush(stderr);
}

void TProgress::Count(long long rows) {
  // Redraws at multiples of 1000 alone, which keeps terminal output from slowing the work.
  if (!enabled_ || rows == shown_ || rows % 1000 != 0) return;
  if (shown_ < 0 && std::chrono::steady_clock::now() - start_ < kQuietTime) return;
  // Capped so that the count fits the int that Show() shares.
  shown_ = static_cast<int>(std::min<long long>(rows, 1 << 30));
  const int width = std::fprintf(stderr, "\r%s: %lld rows", label_.c_str(), rows);
  shownWidth_ = std::max(shownWidth_, width);
  std::fflush(stderr);
}

void TProgress::Step(long long done, long long total) {
  if (total > 0) Show(static_cast<int>(done * 100 / total));
}

}  // namespace vdb::tool
