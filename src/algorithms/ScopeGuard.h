#pragma once
// Scope guards: TOnErrorExit runs a step when the scope is left by an exception (the "also after
// an error" steps of stream processing; a failure of that step is dropped, the caller must see the
// first error); TScopeExit runs a clean-up on every exit unless dismissed.

#include <exception>
#include <functional>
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

class TScopeExit {
 public:
  explicit TScopeExit(std::function<void()> action) : action_(std::move(action)) {}
  ~TScopeExit() {
    if (action_) action_();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  void Dismiss() { action_ = nullptr; }

 private:
  std::function<void()> action_;
};

}  // namespace vdb
