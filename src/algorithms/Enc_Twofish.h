#pragma once
// Twofish: 128-bit blocks, 16 rounds, keys of 128, 192 or 256 bits; a shorter key is filled up
// with zero bytes to the next of these sizes (a 20-byte key runs as a 192-bit key).

#include "algorithms/EncryptBase.h"

namespace vdb {

class TEnc_Twofish : public TEncrypt {
 public:
  static constexpr std::size_t kBlockSize = 16;
  static constexpr std::size_t kMaxKeySize = 32;
  // 40 round subkeys and the key-dependent S-boxes combined with the MDS matrix, 4 x 256 words.
  static constexpr std::size_t kKeyScheduleSize = 4256;

  TEnc_Twofish() : TEncrypt(kBlockSize, kMaxKeySize, kKeyScheduleSize) {}
  std::string ClassName() const override { return "TEnc_Twofish"; }

 protected:
  void SetupKey(const std::uint8_t* key, std::size_t keySize) override;
  void EncodeBlock(const std::uint8_t* input, std::uint8_t* output) const override;
  void DecodeBlock(const std::uint8_t* input, std::uint8_t* output) const override;

 private:
  std::uint32_t G(std::uint32_t x) const;
};

}  // namespace vdb
