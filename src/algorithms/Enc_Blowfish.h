#pragma once
// Blowfish: 64-bit blocks of two big-endian halves, 16 rounds, keys of up to 56 bytes.

#include "algorithms/EncryptBase.h"

namespace vdb {

class TEnc_Blowfish : public TEncrypt {
 public:
  static constexpr std::size_t kBlockSize = 8;
  static constexpr std::size_t kMaxKeySize = 56;
  static constexpr std::size_t kKeyScheduleSize = 4168;  // P-array of 18 words, 4 S-boxes of 256

  TEnc_Blowfish() : TEncrypt(kBlockSize, kMaxKeySize, kKeyScheduleSize) {}
  std::string ClassName() const override { return "TEnc_Blowfish"; }

 protected:
  void SetupKey(const std::uint8_t* key, std::size_t keySize) override;
  void EncodeBlock(const std::uint8_t* input, std::uint8_t* output) const override;
  void DecodeBlock(const std::uint8_t* input, std::uint8_t* output) const override;

 private:
  void EncodeHalves(std::uint32_t& left, std::uint32_t& right) const;
};

}  // namespace vdb
