#pragma once
// Runs a step when the scope is left by an exception, for the "also after an error" steps of
// stream processing. A failure of that step is dropped: the caller must see the first error.

#include <exception>
#include <utility>

namespace vdb {

template <typename Step>
class TOnErrorExit {
 public:
  explicit TOnErrorExit(Step step)
      : step_(std::move(step)), exceptions_(std::uncaught_exceptions()) {}
  TOnErrorExit(const TOnErrorExit&) = delete;
  TOnErrorExit& operator=(const TOnErrorExit&) = delete;
  ~TOnErrorExit() {
    if (std::uncaught_exceptions() <= exceptions_) return;
    try {
      step_();
    } catch (...) {
      // Dropped on purpose: the exception already in flight is the one to report.
    }
  }

 private:
  Step step_;
  int exceptions_;
};

}  // namespace vdb
