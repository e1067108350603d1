#pragma once
// A progress indicator for long work: "label: NN%" rewritten in place on stderr, shown only
// when stderr is a terminal and the work has taken a moment already, and erased when it ends.

#include <chrono>
#include <string>

namespace vdb::tool {

class TProgress {
 public:
  explicit TProgress(std::string label);
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // A whole percentage 0..100; values outside are clamped.
  void Show(int percent);
  // Shows done of total as a percentage.
  void Step(long long done, long long total);
  // For work of unknown size: "label: N rows".
  void Count(long long rows);

 private:
  std::string label_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  int shown_ = -1;
  int shownWidth_ = 0;
};

}  // namespace vdb::tool
