#pragma once
// An encryption module of the test suite: a byte cipher whose feedback carries from call to
// call until Done, so that piecewise processing differs from restarting, and that records the
// size of every buffer call.

#include <cstdint>
#include <string>
#include <vector>

#include "algorithms/DataProcessAlgo.h"

namespace vdb::testing {

class TTestCipher : public TEncryptAlgo {
 public:
  using TEncryptAlgo::TEncryptAlgo;

  void SetMode(int mode) override { mode_ = mode; }
  int GetMode() const override { return mode_; }
  void InitKey(std::string_view password) override;
  void Done() override {
    feedback_ = start_;
    ++doneCalls;
  }
  void EncodeBuffer(const void* source, void* destination, std::size_t count) override;
  void DecodeBuffer(const void* source, void* destination, std::size_t count) override;

  std::vector<std::size_t> pieces;
  int doneCalls = 0;

 private:
  int mode_ = 0;
  std::uint8_t start_ = 0x5A;
  std::uint8_t feedback_ = 0x5A;
};

// Registers TTestCipher as "TestCipher" (once per process).
void RegisterTestCipher();

}  // namespace vdb::testing
