#pragma once
// The block cipher of GOST 28147-89: 64-bit blocks, 32 rounds, a 256-bit key (a shorter key is
// filled up with zero bytes), with the S-boxes of the test parameter set of GOST R 34.11-94.

#include "algorithms/EncryptBase.h"

namespace vdb {

class TEnc_Gost : public TEncrypt {
 public:
  static constexpr std::size_t kBlockSize = 8;
  static constexpr std::size_t kMaxKeySize = 32;
  static constexpr std::size_t kKeyScheduleSize = 32;  // subkeys K0..K7

  TEnc_Gost() : TEncrypt(kBlockSize, kMaxKeySize, kKeyScheduleSize) {}
  std::string ClassName() const override { return "TEnc_Gost"; }

 protected:
  void SetupKey(const std::uint8_t* key, std::size_t keySize) override;
  void EncodeBlock(const std::uint8_t* input, std::uint8_t* output) const override;
  void DecodeBlock(const std::uint8_t* input, std::uint8_t* output) const override;

 private:
  void Rounds(const std::uint8_t* input, std::uint8_t* output, const int* subkeyOrder) const;
};

}  // namespace vdb
